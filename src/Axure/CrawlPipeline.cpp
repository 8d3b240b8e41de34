#include "Axure/CrawlPipeline.h"

#include "Axure/Axure.h"
#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"

#include <chrono>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

} // namespace

TCrawlPipeline::TCrawlPipeline(const TAxureResolver& AResolver, int AThreads) : FResolver(AResolver) {
    for (int i = 0; i < AThreads; ++i)
        FThreads.emplace_back([this] { Work(); });
}

TCrawlPipeline::~TCrawlPipeline() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    for (std::thread& thread : FThreads)
        thread.join();
}

void TCrawlPipeline::Push(const QString& AAddress) {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FSlots.push_back(TSlot{TState::Queued, TResult{AAddress, {}, {}, {}}});
    }
    FChanged.notify_all();
}

bool TCrawlPipeline::HasMore() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return !FSlots.empty();
}

TCrawlPipeline::TResult TCrawlPipeline::Take() {
    std::unique_lock<std::mutex> lock(FLock);
    Korvel::CheckPrecondition(!FSlots.empty(), "an address is queued");
    FChanged.wait(lock, [this] { return FSlots.front().State == TState::Done; });
    TResult result = std::move(FSlots.front().Result);
    FSlots.pop_front();
    lock.unlock();
    FChanged.notify_all(); // the window moved on
    return result;
}

// Takes the oldest queued address within the window, works on it without
// the lock, and hands the result back into its slot.
void TCrawlPipeline::Work() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        TSlot* slot = nullptr;
        FChanged.wait(lock, [&] {
            if (FStopping)
                return true;
            const size_t end = std::min(FSlots.size(), size_t(Window));
            for (size_t i = 0; i < end && !slot; ++i)
                if (FSlots[i].State == TState::Queued)
                    slot = &FSlots[i];
            return slot != nullptr;
        });
        if (FStopping)
            return;
        slot->State = TState::Working;
        const QString address = slot->Result.Address;
        // Slots only leave from the front once done, and new ones are
        // appended: a deque keeps the references to the others valid.
        lock.unlock();
        TStats spent;
        TResult result = Process(address, spent);
        lock.lock();
        FStats.FetchSeconds += spent.FetchSeconds;
        FStats.CompressSeconds += spent.CompressSeconds;
        slot->Result = std::move(result);
        slot->State = TState::Done;
        FChanged.notify_all();
    }
}

TCrawlPipeline::TStats TCrawlPipeline::Stats() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FStats;
}

TCrawlPipeline::TResult TCrawlPipeline::Process(const QString& AAddress, TStats& AStats) const {
    TResult result{AAddress, {}, {}, {}};
    try {
        auto start = std::chrono::steady_clock::now();
        const QByteArray body = FetchBytes(AAddress);
        AStats.FetchSeconds = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        if (!TAxureResolver::IsImageFile(AAddress))
            result.Links = FResolver.LinkList(AAddress, QString::fromUtf8(body));
        result.Data = TCompressedData::Compress(body);
        AStats.CompressSeconds = SecondsSince(start);
    } catch (const Korvel::Exception& e) {
        result.Error = e.Message();
    } catch (const std::exception& e) {
        result.Error = QString::fromUtf8(e.what());
    }
    return result;
}
