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

TCrawlPipeline::TCrawlPipeline(const TAxureResolver& AResolver)
    : FResolver(AResolver), FPool([this](const QString& AAddress) { return Process(AAddress); }, MaxRequests, Window) {}

TCrawlPipeline::TStats TCrawlPipeline::Stats() const {
    const std::lock_guard<std::mutex> lock(FStatsLock);
    return FStats;
}

TCrawlPipeline::TResult TCrawlPipeline::Process(const QString& AAddress) {
    TResult result{AAddress, {}, {}, {}, false};
    TStats spent;
    try {
        auto start = std::chrono::steady_clock::now();
        const QByteArray body = FetchBytes(AAddress);
        spent.FetchSeconds = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        if (!TAxureResolver::IsImageFile(AAddress))
            result.Links = FResolver.LinkList(AAddress, QString::fromUtf8(body));
        result.Data = TCompressedData::Compress(body);
        spent.CompressSeconds = SecondsSince(start);
    } catch (const Korvel::ETimedOutError& e) {
        result.Error = e.Message();
        result.TimedOut = true;
    } catch (const Korvel::Exception& e) {
        result.Error = e.Message();
    } catch (const std::exception& e) {
        result.Error = QString::fromUtf8(e.what());
    }
    const std::lock_guard<std::mutex> lock(FStatsLock);
    FStats.FetchSeconds += spent.FetchSeconds;
    FStats.CompressSeconds += spent.CompressSeconds;
    return result;
}
