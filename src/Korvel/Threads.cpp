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

    // Claims a pending hand-over for dropping; false when it already runs.
    bool Drop() {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Status != TStatus::Pending)
            return Status == TStatus::Dropped;
        Status = TStatus::Dropped;
        Proc = nullptr;
        Changed.notify_all();
        return true;
    }

    void RunOnUIThread() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Status != TStatus::Pending)
                return;
            Status = TStatus::Running;
        }
        RunGuarded(Proc, "UI thread hand-over");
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

// Drops the hand-over when the posted call is destroyed without having run,
// for example because the application object went away with it still queued.
struct TDropWhenDiscarded {
    explicit TDropWhenDiscarded(std::shared_ptr<TThreadRegistry::THandOver> handOver) : HandOver(std::move(handOver)) {}
    TDropWhenDiscarded(const TDropWhenDiscarded&) = delete;
    TDropWhenDiscarded& operator=(const TDropWhenDiscarded&) = delete;
    ~TDropWhenDiscarded() { HandOver->Drop(); }

    std::shared_ptr<TThreadRegistry::THandOver> HandOver;
};

} // namespace

TThreadRegistry::TThreadRegistry() = default;

TThreadRegistry::~TThreadRegistry() { Shutdown(); }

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
        RunGuarded(proc, "UI thread call");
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
    auto guard = std::make_shared<TDropWhenDiscarded>(handOver);
    QMetaObject::invokeMethod(app, [guard] { guard->HandOver->RunOnUIThread(); }, Qt::QueuedConnection);
    guard.reset();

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

bool RunGuarded(const std::function<void()>& proc, const char* where) {
    if (!proc)
        return true;
    try {
        proc();
        return true;
    } catch (const Exception& e) {
        TLogger::GetInstance()->Error(QStringLiteral("Unhandled error in %1: %2").arg(QString::fromUtf8(where), e.Message()));
    } catch (const std::exception& e) {
        TLogger::GetInstance()->Error(
            QStringLiteral("Unhandled error in %1: %2").arg(QString::fromUtf8(where), QString::fromUtf8(e.what())));
    } catch (...) {
        TLogger::GetInstance()->Error(QStringLiteral("Unhandled error in %1.").arg(QString::fromUtf8(where)));
    }
    return false;
}

} // namespace Korvel
