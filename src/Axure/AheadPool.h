#pragma once
// Work on queued items done ahead of the one who takes the results, on a few
// threads; the results are taken in the order the items were queued, so the
// taker sees what doing the items one after the other would give. Only
// Window items run or wait with their results at a time. Destroying the pool
// lets the items under way end and starts no other.

#include <QtGlobal>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

template <class TItem, class TResult> class TAheadPool {
public:
    // Must not throw: a failure goes into the result. ASequence numbers the
    // items from 0 in the order they were queued.
    using TProcess = std::function<TResult(const TItem& AItem, quint64 ASequence)>;

    TAheadPool(TProcess AProcess, int AThreads, int AWindow) : FProcess(std::move(AProcess)), FWindow(AWindow) {
        for (int i = 0; i < AThreads; ++i)
            FThreads.emplace_back([this] { Work(); });
    }

    ~TAheadPool() {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FStopping = true;
        }
        FChanged.notify_all();
        for (std::thread& thread : FThreads)
            thread.join();
    }

    TAheadPool(const TAheadPool&) = delete;
    TAheadPool& operator=(const TAheadPool&) = delete;

    void Push(TItem AItem) {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FSlots.push_back(TSlot{std::move(AItem), {}, TState::Queued, FPushed++});
        }
        FChanged.notify_all();
    }

    // Whether a queued item's result has not been taken yet.
    bool HasMore() const {
        const std::lock_guard<std::mutex> lock(FLock);
        return !FSlots.empty();
    }

    // The result of the oldest item not taken yet; waits for it. Only when HasMore.
    TResult Take() {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FSlots.front().State == TState::Done; });
        TResult result = std::move(FSlots.front().Result);
        FSlots.pop_front();
        lock.unlock();
        FChanged.notify_all(); // the window moved on
        return result;
    }

private:
    enum class TState { Queued, Working, Done };
    struct TSlot {
        TItem Item;
        TResult Result;
        TState State;
        quint64 Sequence;
    };

    // Takes the oldest queued item within the window and works on it without
    // the lock. Slots leave only from the front, once done, and new ones are
    // appended: a deque keeps the reference to a slot under way valid.
    void Work() {
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            TSlot* slot = nullptr;
            FChanged.wait(lock, [&] {
                const size_t end = std::min(FSlots.size(), size_t(FWindow));
                for (size_t i = 0; i < end && !slot; ++i)
                    if (FSlots[i].State == TState::Queued)
                        slot = &FSlots[i];
                return FStopping || slot != nullptr;
            });
            if (FStopping)
                return;
            slot->State = TState::Working;
            lock.unlock();
            TResult result = FProcess(slot->Item, slot->Sequence);
            lock.lock();
            slot->Result = std::move(result);
            slot->State = TState::Done;
            FChanged.notify_all();
        }
    }

    const TProcess FProcess;
    const int FWindow;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TSlot> FSlots; // from the oldest item not taken yet, in queue order
    bool FStopping = false;
    quint64 FPushed = 0;
    std::vector<std::thread> FThreads;
};
