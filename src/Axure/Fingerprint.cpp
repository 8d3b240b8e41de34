#include "Axure/Fingerprint.h"

#include "Axure/AheadPool.h"
#include "Axure/Axure.h"
#include "Axure/AxureHelper.h"
#include "Axure/CrawlPipeline.h"
#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"

#include <QStringDecoder>

namespace {

// The text of a file of the preview. A byte-order mark is kept as a
// character, so that the MD5 of a well-formed text is the MD5 of its bytes.
QString FetchFileText(const QString& AAddress) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(FetchBytes(AAddress));
}

QString DataURLOf(const QString& APageFile) {
    return QStringLiteral("/files/") + QString(APageFile).remove(QStringLiteral(".html")) + QStringLiteral("/data.js");
}

} // namespace

QStringList PageFilesOf(const QString& AText) {
    QStringList pageFiles;
    ScanQuotedValues(AText, [&](const QString& AValue) {
        if (AValue.contains(u".html"))
            pageFiles.append(AValue);
    });
    return pageFiles;
}

QString RemoveDateExpression(const QString& AText) {
    static const QString opening = QStringLiteral("new Date(");
    const qsizetype start = AText.indexOf(opening);
    if (start < 0)
        return AText;
    const qsizetype close = AText.indexOf(u')', start + opening.size());
    if (close >= 0)
        return AText.left(start) + AText.mid(close + 1);
    return AText.left(start) + AText.right(1);
}

// The pages are fetched and hashed ahead, a few at once; they are taken in
// their order, and the first that fails (in that order) ends the walk.
QString FingerprintPages(const QString& ARoot, const QStringList& APageFiles, TAxureProject& AProject,
                         const TAxureProgress& AProgress) {
    struct THashes {
        QString PageHash, DataHash, Error;
    };
    TAheadPool<QString, THashes> pool(
        [&ARoot](const QString& APageFile, quint64) {
            THashes hashes;
            try {
                hashes.PageHash = Korvel::MD5Hex(FetchFileText(ARoot + u'/' + APageFile));
                hashes.DataHash = Korvel::MD5Hex(RemoveDateExpression(FetchFileText(ARoot + DataURLOf(APageFile))));
            } catch (const Korvel::Exception& e) {
                hashes.Error = e.Message();
            } catch (const std::exception& e) {
                hashes.Error = QString::fromUtf8(e.what());
            }
            return hashes;
        },
        TCrawlPipeline::MaxRequests, TCrawlPipeline::Window);
    for (const QString& pageFile : APageFiles)
        pool.Push(pageFile);

    QString accumulator;
    const qsizetype count = APageFiles.size();
    for (qsizetype i = 0; i < count; ++i) {
        const THashes hashes = pool.Take();
        if (!hashes.Error.isEmpty())
            Korvel::RaiseKorvelError(hashes.Error);
        accumulator += hashes.PageHash + hashes.DataHash;
        const QString pageName = QString(APageFiles[i]).remove(QStringLiteral(".html"));
        AProject.AddPage(
            std::make_unique<TAxurePage>(pageName, DataURLOf(APageFiles[i]), hashes.PageHash + hashes.DataHash));
        if (AProgress)
            AProgress(QStringLiteral("stage_checking"), int((i + 1) * 100 / count), pageName);
    }
    accumulator += Korvel::MD5Hex(FetchFileText(ARoot + QStringLiteral("/data/document.js")));
    return Korvel::MD5Hex(accumulator);
}

QString ComputeClientHash(const QString& ARoot, TAxureProject& AProject, const TAxureProgress& AProgress) {
    FetchURL(ARoot + QStringLiteral("/start.html"), nullptr);
    const QStringList pageFiles = PageFilesOf(FetchFileText(ARoot + QStringLiteral("/data/document.js")));
    return FingerprintPages(ARoot, pageFiles, AProject, AProgress);
}
