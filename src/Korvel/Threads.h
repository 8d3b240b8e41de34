#pragma once

#include <QString>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QCoreApplication;
class QObject;

namespace Korvel {

// Keeps track of the short-lived worker threads of the program and of their
// blocking hand-overs to the UI thread (the thread of QCoreApplication).
//
// Shutdown, called on the UI thread once the event loop has ended, first
// drops every hand-over that has not started to run (its worker gets false
// back and is expected to finish quickly), then joins every thread. A thread
// therefore never outlives the objects that shut the program down, and the
// UI thread never blocks on a worker that waits for the UI thread.
class TThreadRegistry {
public:
    TThreadRegistry();
    ~TThreadRegistry(); // shuts down
    TThreadRegistry(const TThreadRegistry&) = delete;
    TThreadRegistry& operator=(const TThreadRegistry&) = delete;

    // The registry that RunOnNewThread and RunOnUIThreadAndWait use.
    static TThreadRegistry& Default();

    // Runs proc on a new registered thread. An exception that escapes proc is
    // logged and swallowed. Returns false (and runs nothing) once shutdown
    // has begun.
    bool Start(std::function<void()> proc);

    // Runs proc on the UI thread and waits until it has run. Called on the UI
    // thread, it is a direct call. Returns false without running proc when
    // shutdown has begun (or begins before proc started), or when there is no
    // application object. Exceptions of proc are logged and swallowed.
    bool RunOnUIThreadAndWait(std::function<void()> proc);

    // True from the start of Shutdown on; long work polls it to give up early.
    bool IsShuttingDown() const;

    // Idempotent. Must not be called from inside a hand-over.
    void Shutdown();

    // Number of threads started and not yet joined (finished ones included).
    size_t ThreadCount() const;

    struct THandOver; // one pending call of RunOnUIThreadAndWait (internal)

private:
    struct TWorker;

    void JoinFinished(std::unique_lock<std::mutex>& lock);
    QObject* Receiver(QCoreApplication* app); // of the hand-over events, on the UI thread

    mutable std::mutex FMutex;
    std::condition_variable FChanged; // a hand-over finished or shutdown began
    bool FShuttingDown = false;
    std::list<std::unique_ptr<TWorker>> FWorkers;
    std::list<std::shared_ptr<THandOver>> FHandOvers; // waiting to be run or dropped
    QObject* FReceiver = nullptr;
};

// Shorthands for TThreadRegistry::Default().
bool RunOnNewThread(std::function<void()> proc);
bool RunOnUIThreadAndWait(std::function<void()> proc);

// Runs proc and logs an exception that escapes it instead of letting it
// cross the thread or callback boundary. Returns false when one did.
bool RunGuarded(const std::function<void()>& proc, const char* where);

// The text of an exception (the library's message, what(), or a generic text).
QString ExceptionMessage(const std::exception_ptr& error);

// Where an exception that escapes a callback on the UI thread ends: it is
// logged, then handed to the installed handler (the window program shows it
// to the user). Without a handler it is only logged.
using TUIErrorHandler = std::function<void(const QString& message)>;
void SetUIErrorHandler(TUIErrorHandler handler);
void HandleUIException(const std::exception_ptr& error, const char* where);

// RunGuarded for the UI thread: an escaping exception goes to HandleUIException.
bool RunGuardedOnUI(const std::function<void()>& proc, const char* where);

} // namespace Korvel
