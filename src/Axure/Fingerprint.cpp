#include "Axure/Fingerprint.h"

#include "Axure/Axure.h"
#include "Axure/AxureHelper.h"
#include "Axure/PreviewManager.h"
#include "Korvel/SystemUtils.h"

#include <QStringDecoder>

namespace {

// The text of a file of the preview. A byte-order mark is kept as a
// character, so that the MD5 of a well-formed text is the MD5 of its bytes.
QString FetchFileText(const QString& AAddress) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(FetchBytes(AAddress));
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

QString FingerprintPages(const QString& ARoot, const QStringList& APageFiles, TAxureProject& AProject,
                         const TAxureProgress& AProgress) {
    QString accumulator;
    const qsizetype count = APageFiles.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString& pageFile = APageFiles[i];
        const QString pageHash = Korvel::MD5Hex(FetchFileText(ARoot + u'/' + pageFile));
        accumulator += pageHash;

        const QString pageName = QString(pageFile).remove(QStringLiteral(".html"));
        const QString dataURL = QStringLiteral("/files/") + pageName + QStringLiteral("/data.js");
        const QString dataHash = Korvel::MD5Hex(RemoveDateExpression(FetchFileText(ARoot + dataURL)));
        accumulator += dataHash;

        AProject.AddPage(std::make_unique<TAxurePage>(pageName, dataURL, pageHash + dataHash));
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
