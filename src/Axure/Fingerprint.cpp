#include "Axure/Fingerprint.h"

#include "Axure/AheadPool.h"
#include "Axure/Axure.h"
#include "Axure/AxureHelper.h"
#include "Axure/CrawlPipeline.h"
#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <memory>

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

// Checks that bytes arriving piece by piece are well-formed UTF-8: then the
// text decoded from them encodes back to the same bytes.
class TUtf8Check {
public:
    void Add(unsigned char AByte) {
        if (FNeed == 0) {
            if (AByte < 0x80)
                return;
            if (AByte >= 0xC2 && AByte <= 0xDF)
                Expect(1, 0x80, 0xBF);
            else if (AByte >= 0xE0 && AByte <= 0xEF)
                Expect(2, AByte == 0xE0 ? 0xA0 : 0x80, AByte == 0xED ? 0x9F : 0xBF);
            else if (AByte >= 0xF0 && AByte <= 0xF4)
                Expect(3, AByte == 0xF0 ? 0x90 : 0x80, AByte == 0xF4 ? 0x8F : 0xBF);
            else
                FValid = false;
            return;
        }
        if (AByte < FLow || AByte > FHigh)
            FValid = false;
        --FNeed;
        FLow = 0x80;
        FHigh = 0xBF;
    }
    bool Valid() const { return FValid && FNeed == 0; }
    // Whether the byte starts a character.
    static bool Starts(unsigned char AByte) { return (AByte & 0xC0) != 0x80; }

private:
    void Expect(int ANeed, unsigned char ALow, unsigned char AHigh) {
        FNeed = ANeed;
        FLow = ALow;
        FHigh = AHigh;
    }

    int FNeed = 0;
    unsigned char FLow = 0x80, FHigh = 0xBF;
    bool FValid = true;
};

// The MD5 of a page's text, taken while the page arrives, optionally without
// its first date expression (as RemoveDateExpression, byte by byte): no page
// is ever held whole. It equals the MD5 of the decoded text when the bytes
// are well-formed UTF-8 (Valid). Seeking back to the start (a retried
// fetch) starts over.
class TPageHasher : public QIODevice {
public:
    explicit TPageHasher(bool ARemoveDate) : FRemoveDate(ARemoveDate), FState(NewState()) {
        open(QIODevice::WriteOnly);
    }

    bool isSequential() const override { return false; }
    bool seek(qint64 APos) override {
        if (APos != 0)
            return false;
        FState = NewState();
        return QIODevice::seek(0);
    }

    bool Valid() const { return FState->Check.Valid(); }
    QString Hex() {
        if (FState->Phase == TPhase::Searching)
            FState->Passed += FState->Held;
        else if (FState->Phase == TPhase::Skipping)
            FState->Passed += LastCharacter();
        FState->Md5.addData(FState->Passed);
        FState->Passed.clear();
        return QString::fromLatin1(FState->Md5.result().toHex().toUpper());
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* AData, qint64 ALength) override {
        for (qint64 i = 0; i < ALength; ++i)
            Add(static_cast<unsigned char>(AData[i]));
        FState->Md5.addData(FState->Passed);
        FState->Passed.clear();
        return ALength;
    }

private:
    enum class TPhase { Searching, Skipping, Passing };
    struct TState {
        TPhase Phase;
        QByteArray Held;   // the start of "new Date(" matched so far
        QByteArray Last;   // the last character skipped
        QByteArray Passed; // to hash at the end of the piece
        TUtf8Check Check;
        QCryptographicHash Md5{QCryptographicHash::Md5};
    };

    std::unique_ptr<TState> NewState() const {
        return std::unique_ptr<TState>(new TState{FRemoveDate ? TPhase::Searching : TPhase::Passing, {}, {}, {}, {}});
    }

    void Add(unsigned char AByte) {
        static const QByteArray opening("new Date(");
        TState& state = *FState;
        state.Check.Add(AByte);
        const char c = char(AByte);
        switch (state.Phase) {
        case TPhase::Passing:
            state.Passed += c;
            return;
        case TPhase::Searching:
            if (c != opening[state.Held.size()]) {
                state.Passed += state.Held;
                state.Held.clear();
            }
            if (c != opening[state.Held.size()]) {
                state.Passed += c;
            } else if ((state.Held += c).size() == opening.size()) {
                state.Phase = TPhase::Skipping;
                state.Last = QByteArray(1, '(');
            }
            return;
        case TPhase::Skipping:
            if (c == ')')
                state.Phase = TPhase::Passing;
            else if (TUtf8Check::Starts(AByte))
                state.Last = QByteArray(1, c);
            else
                state.Last += c;
            return;
        }
    }

    // No ")" closed the expression: the text's last character stays, a
    // UTF-16 unit as the text counts characters.
    QByteArray LastCharacter() const { return QString::fromUtf8(FState->Last).right(1).toUtf8(); }

    const bool FRemoveDate;
    std::unique_ptr<TState> FState;
};

// The MD5 of the text of a file of the preview, without its date expression
// when ARemoveDate. Bytes that are not well-formed UTF-8 are fetched again
// and decoded whole, as the text's replacement characters must be hashed.
QString FileTextMD5(const QString& AAddress, bool ARemoveDate) {
    TPageHasher hasher(ARemoveDate);
    FetchURL(AAddress, &hasher);
    if (hasher.Valid())
        return hasher.Hex();
    const QString text = FetchFileText(AAddress);
    return Korvel::MD5Hex(ARemoveDate ? RemoveDateExpression(text) : text);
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
                hashes.PageHash = FileTextMD5(ARoot + u'/' + APageFile, false);
                hashes.DataHash = FileTextMD5(ARoot + DataURLOf(APageFile), true);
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
    accumulator += FileTextMD5(ARoot + QStringLiteral("/data/document.js"), false);
    return Korvel::MD5Hex(accumulator);
}

QString ComputeClientHash(const QString& ARoot, TAxureProject& AProject, const TAxureProgress& AProgress) {
    FetchURL(ARoot + QStringLiteral("/start.html"), nullptr);
    const QStringList pageFiles = PageFilesOf(FetchFileText(ARoot + QStringLiteral("/data/document.js")));
    return FingerprintPages(ARoot, pageFiles, AProject, AProgress);
}
