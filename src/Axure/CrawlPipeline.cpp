#include "Axure/CrawlPipeline.h"

#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"

#include <QStringDecoder>
#include <algorithm>
#include <chrono>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Where one fetch puts the body: in memory, charged to the budget as the
// buffer grows, until it passes LargeFileBytes; then in a part file on disk.
// Seeking back to the start (a retried fetch) drops what was written.
class TFetchTarget : public QIODevice {
public:
    TFetchTarget(std::shared_ptr<TByteBudget> ABudget, quint64 ASequence, QString APartFileTarget)
        : FCharge(std::make_shared<TBudgetCharge>(std::move(ABudget), 0)), FSequence(ASequence),
          FPartFileTarget(std::move(APartFileTarget)) {
        open(QIODevice::WriteOnly);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    bool seek(qint64 APos) override {
        if (APos != 0)
            return false;
        FBytes = QByteArray();
        FCharge->GiveBack(FCharge->Bytes());
        FLarge.reset();
        FSize = 0;
        return QIODevice::seek(0);
    }

    // Memory held for the body, and the body: set when it stayed in memory.
    const std::shared_ptr<TBudgetCharge>& Charge() const { return FCharge; }
    QByteArray& Bytes() { return FBytes; }
    std::shared_ptr<QFile> Large() const { return FLarge; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* AData, qint64 ALength) override {
        if (!FLarge && FSize + ALength > TCrawlPipeline::LargeFileBytes && !MoveToDisk())
            return -1;
        if (FLarge) {
            FSize += ALength;
            return FLarge->write(AData, ALength);
        }
        if (!Reserve(FSize + ALength))
            return -1;
        FBytes.append(AData, ALength);
        FSize += ALength;
        return ALength;
    }

private:
    // Grows the buffer by a quarter at least, charging the budget first:
    // the allocator moves large blocks without copying them.
    bool Reserve(qint64 ANeeded) {
        const qint64 capacity = FBytes.capacity();
        if (ANeeded <= capacity)
            return true;
        const qint64 wanted = qMin(std::max({ANeeded, capacity + capacity / 4, qint64(64 * 1024)}),
                                   qMax(ANeeded, TCrawlPipeline::LargeFileBytes));
        if (!FCharge->TakeMore(wanted - capacity, FSequence))
            return false;
        FBytes.reserve(wanted);
        return true;
    }

    bool MoveToDisk() {
        auto file = std::make_shared<Korvel::TPartFile>(FPartFileTarget);
        if (!file->Create() || file->write(FBytes) != FBytes.size())
            return false;
        FLarge = std::move(file);
        FBytes = QByteArray();
        FCharge->GiveBack(FCharge->Bytes());
        return true;
    }

    std::shared_ptr<TBudgetCharge> FCharge;
    const quint64 FSequence;
    const QString FPartFileTarget;
    QByteArray FBytes;
    std::shared_ptr<QFile> FLarge;
    qint64 FSize = 0;
};

// Waits for the bytes; the budget refuses them only once the walk has ended.
void TakeMoreOrEnd(TBudgetCharge& ACharge, qint64 ABytes, quint64 ASequence) {
    if (!ACharge.TakeMore(ABytes, ASequence))
        Korvel::RaiseKorvelError(QStringLiteral("the walk ended"));
}

// The text of a large file, read piece by piece: its bytes and its text are
// never in memory together.
QString TextOf(QFile& AFile) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    text.reserve(qsizetype(AFile.size()));
    if (!AFile.seek(0))
        Korvel::RaiseKorvelError(QStringLiteral("Cannot read \"%1\". %2").arg(AFile.fileName(), AFile.errorString()));
    while (!AFile.atEnd())
        text += decoder(AFile.read(256 * 1024));
    return text;
}

} // namespace

TCrawlPipeline::TCrawlPipeline(const TLinkFinder& ALinks, const QString& APartFileTarget)
    : FLinks(ALinks), FPartFileTarget(APartFileTarget),
      FBudget(std::make_shared<TByteBudget>(BudgetBytes)),
      FPool([this](const QString& AAddress, quint64 ASequence) { return Process(AAddress, ASequence); }, MaxRequests,
            Window) {}

// Files waiting for bytes are let go first, so that the pool's threads end.
TCrawlPipeline::~TCrawlPipeline() {
    FBudget->Close();
}

TCrawlPipeline::TResult TCrawlPipeline::Take() {
    TResult result = FPool.Take();
    FBudget->SetOldest(++FTaken);
    return result;
}

TCrawlPipeline::TStats TCrawlPipeline::Stats() const {
    const std::lock_guard<std::mutex> lock(FStatsLock);
    return FStats;
}

TCrawlPipeline::TResult TCrawlPipeline::Process(const QString& AAddress, quint64 ASequence) {
    TResult result{AAddress, {}, {}, {}, {}, false};
    TStats spent;
    try {
        auto start = std::chrono::steady_clock::now();
        TFetchTarget body(FBudget, ASequence, FPartFileTarget);
        FetchURL(AAddress, &body);
        spent.FetchSeconds = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        const bool scanned = !TLinkFinder::IsImageFile(AAddress);
        if (body.Large()) {
            result.Large = body.Large();
            if (scanned)
                result.Links = FLinks.LinkList(AAddress, TextOf(*result.Large));
        } else {
            const std::shared_ptr<TBudgetCharge>& charge = body.Charge();
            if (scanned) {
                // The text takes two bytes a character.
                const qint64 textBytes = 2 * body.Bytes().size();
                TakeMoreOrEnd(*charge, textBytes, ASequence);
                result.Links = FLinks.LinkList(AAddress, QString::fromUtf8(body.Bytes()));
                charge->GiveBack(textBytes);
            }
            const qint64 bound = body.Bytes().size() + body.Bytes().size() / 16 + 1024;
            TakeMoreOrEnd(*charge, bound, ASequence);
            result.Data = TCompressedData::Compress(body.Bytes());
            body.Bytes() = QByteArray();
            charge->GiveBack(charge->Bytes() - result.Data.Deflated.capacity());
            result.Data.Charge = charge;
        }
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
