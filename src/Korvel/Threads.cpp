#include "Korvel/Threads.h"

#include "Korvel/Error.h"
#include "Korvel/Logger.h"

#include <QCoreApplication>
#include <QThread>

namespace Korvel {

struct TThreadRegistry::TWorker {
    std::thread Thread;
    bool Finished = false;
};

// One blocking hand-over. Its state is shared by the waiting worker, the
// posted call and the registry, so that whichever of them is last frees it.
struct TThreadRegistry::THandOver {
    enum class TStatus { Pending, Running, Done, Dropped };

    std::mutex Mutex;
    std::condition_variable Changed;
    TStatus Status = TStatus::Pending;
    std::function<void()> Proc;

    // Releases the worker of a hand-over that has not started to run.
    void Drop() {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Status != TStatus::Pending)
            return;
        Status = TStatus::Dropped;
        Proc = nullptr;
        Changed.notify_all();
    }

    void RunOnUIThread() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Status != TStatus::Pending)
                return;
            Status = TStatus::Running;
        }
        RunGuardedOnUI(Proc, "UI thread hand-over");
        Proc = nullptr;
        std::lock_guard<std::mutex> lock(Mutex);
        Status = TStatus::Done;
        Changed.notify_all();
    }

    // True when the hand-over ran, false when it was dropped.
    bool Wait() {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [this] { return Status == TStatus::Done || Status == TStatus::Dropped; });
        return Status == TStatus::Done;
    }
};

namespace {

// Qt's own locking is not visible to thread sanitizers. Every event that
// carries a hand-over is published under this lock by the worker and read
// under it on the UI thread, so that the transfer is visible to them too.
std::mutex HandOverPublishLock;

// Carries one hand-over to the UI thread. An event that is destroyed without
// having been delivered (its receiver or the application went away first)
// drops its hand-over, so the waiting worker is released instead of blocked.
class THandOverEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    explicit THandOverEvent(std::shared_ptr<TThreadRegistry::THandOver> handOver)
        : QEvent(EventType()), FHandOver(std::move(handOver)) {}

    ~THandOverEvent() override {
        std::shared_ptr<TThreadRegistry::THandOver> handOver;
        {
            std::lock_guard<std::mutex> lock(HandOverPublishLock);
            handOver = std::move(FHandOver);
        }
        handOver->Drop();
    }

    // Called with HandOverPublishLock held.
    std::shared_ptr<TThreadRegistry::THandOver> HandOver() const { return FHandOver; }

private:
    std::shared_ptr<TThreadRegistry::THandOver> FHandOver;
};

// Lives on the UI thread and runs the hand-overs posted to it.
class THandOverReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        std::shared_ptr<TThreadRegistry::THandOver> handOver;
        {
            std::lock_guard<std::mutex> lock(HandOverPublishLock);
            if (e->type() == THandOverEvent::EventType())
                handOver = static_cast<THandOverEvent*>(e)->HandOver();
        }
        if (!handOver)
            return QObject::event(e);
        handOver->RunOnUIThread();
        return true;
    }
};

void Post(QObject* receiver, const std::shared_ptr<TThreadRegistry::THandOver>& handOver) {
    auto* event = new THandOverEvent(handOver);
    { std::lock_guard<std::mutex> lock(HandOverPublishLock); }
    QCoreApplication::postEvent(receiver, event);
}

} // namespace

TThreadRegistry::TThreadRegistry() = default;

TThreadRegistry::~TThreadRegistry() {
    Shutdown();
    if (!FReceiver)
        return;
    if (FReceiver->thread() == QThread::currentThread())
        delete FReceiver; // its undelivered events are destroyed with it
    else
        FReceiver->deleteLater();
}

QObject* TThreadRegistry::Receiver(QCoreApplication* app) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FReceiver) {
        FReceiver = new THandOverReceiver;
        FReceiver->moveToThread(app->thread());
    }
    return FReceiver;
}

TThreadRegistry& TThreadRegistry::Default() {
    static TThreadRegistry registry;
    return registry;
}

bool TThreadRegistry::Start(std::function<void()> proc) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FShuttingDown)
        return false;
    JoinFinished(lock);
    auto& worker = FWorkers.emplace_back(std::make_unique<TWorker>());
    TWorker* self = worker.get();
    // The thread can only mark itself finished after this lock is released,
    // that is after its std::thread object has been stored.
    self->Thread = std::thread([this, self, proc = std::move(proc)]() mutable {
        RunGuarded(proc, "worker thread");
        proc = nullptr; // release what the work captured before reporting the end
        std::lock_guard<std::mutex> guard(FMutex);
        self->Finished = true;
    });
    return true;
}

void TThreadRegistry::JoinFinished(std::unique_lock<std::mutex>&) {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if ((*it)->Finished) {
            // A finished thread holds no lock any more; joining only waits
            // for its last instructions.
            (*it)->Thread.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

bool TThreadRegistry::RunOnUIThreadAndWait(std::function<void()> proc) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsShuttingDown())
        return false;
    if (QThread::currentThread() == app->thread()) {
        RunGuardedOnUI(proc, "UI thread call");
        return true;
    }

    auto handOver = std::make_shared<THandOver>();
    handOver->Proc = std::move(proc);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FShuttingDown)
            return false;
        FHandOvers.push_back(handOver);
    }
    Post(Receiver(app), handOver);

    const bool ran = handOver->Wait();
    std::lock_guard<std::mutex> lock(FMutex);
    FHandOvers.remove(handOver);
    return ran;
}

bool TThreadRegistry::IsShuttingDown() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FShuttingDown;
}

void TThreadRegistry::Shutdown() {
    std::list<std::unique_ptr<TWorker>> workers;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FShuttingDown = true;
        for (const auto& handOver : FHandOvers)
            handOver->Drop();
        workers.swap(FWorkers);
    }
    for (const auto& worker : workers)
        worker->Thread.join();
}

size_t TThreadRegistry::ThreadCount() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FWorkers.size();
}

bool RunOnNewThread(std::function<void()> proc) { return TThreadRegistry::Default().Start(std::move(proc)); }

bool RunOnUIThreadAndWait(std::function<void()> proc) {
    return TThreadRegistry::Default().RunOnUIThreadAndWait(std::move(proc));
}

QString ExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("UnKnown Error.");
    }
}

namespace {

void LogUnhandled(const QString& message, const char* where) {
    TLogger::GetInstance()->Error(QStringLiteral("Unhandled error in %1: %2").arg(QString::fromUtf8(where), message));
}

std::mutex UIErrorHandlerLock;
TUIErrorHandler& UIErrorHandler() {
    static TUIErrorHandler handler;
    return handler;
}

} // namespace

bool RunGuarded(const std::function<void()>& proc, const char* where) {
    if (!proc)
        return true;
    try {
        proc();
        return true;
    } catch (...) {
        LogUnhandled(ExceptionMessage(std::current_exception()), where);
    }
    return false;
}

void SetUIErrorHandler(TUIErrorHandler handler) {
    std::lock_guard<std::mutex> lock(UIErrorHandlerLock);
    UIErrorHandler() = std::move(handler);
}

void HandleUIException(const std::exception_ptr& error, const char* where) {
    const QString message = ExceptionMessage(error);
    LogUnhandled(message, where);
    TUIErrorHandler handler;
    {
        std::lock_guard<std::mutex> lock(UIErrorHandlerLock);
        handler = UIErrorHandler();
    }
    // The handler is the last line of defence: what it raises is only logged.
    RunGuarded([&] {
        if (handler)
            handler(message);
    }, "UI error handler");
}

bool RunGuardedOnUI(const std::function<void()>& proc, const char* where) {
    if (!proc)
        return true;
    try {
        proc();
        return true;
    } catch (...) {
        HandleUIException(std::current_exception(), where);
    }
    return false;
}

} // namespace Korvel
