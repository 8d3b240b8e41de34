/*
 * Keeps name=value properties in insertion order with a hash index and reads and writes them as
 * text. FList owns the items and fixes their order, while FHashMap points each name at its item in
 * FList, so every change goes through SetProperty or RemoveProperty to keep the two in step.
 * Loading decodes the bytes, with a byte-order mark overriding FDefaultEncoding, splits the text
 * into lines and merges them through SetProperty. Saving encodes Text() with FDefaultEncoding and
 * replaces the file through SaveFileAtomically.
 */
#include "Korvel/FileReader.h"

#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace Korvel {

namespace {


// Decodes the bytes: a byte-order mark selects its encoding and is dropped.
QString DecodeText(const QByteArray& bytes, QStringConverter::Encoding fallback) {
    QByteArrayView data(bytes);
    QStringConverter::Encoding encoding = fallback;
    if (data.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringConverter::Utf8;
        data = data.sliced(3);
    } else if (data.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        data = data.sliced(2);
    } else if (data.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        data = data.sliced(2);
    }
    // The Stateless flag means each call decodes on its own, with no state carried from an earlier
    // call.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder(data);
}

} // namespace

void TProperties::Clear() {
    FHashMap.clear();
    FList.clear();
}

QString TProperties::GetProperty(const QString& AName, const QString& ADefaultValue) const {
    const auto it = FHashMap.constFind(AName);
    return it == FHashMap.cend() ? ADefaultValue : (*it)->Value;
}

void TProperties::SetProperty(const QString& Key, const QString& AValue) {
    // An existing name keeps its place in FList and only its value changes.
    if (TPropertyItem* item = FHashMap.value(Key)) {
        item->Name = Key;
        item->Value = AValue;
        return;
    }
    FList.push_back(std::make_unique<TPropertyItem>(TPropertyItem{Key, AValue}));
    FHashMap.insert(Key, FList.back().get());
}

void TProperties::RemoveProperty(const QString& Key) {
    TPropertyItem* item = FHashMap.take(Key);
    if (!item)
        return;
    // Erasing destroys the item that the hash entry pointed to; the other items keep their order.
    std::erase_if(FList, [item](const auto& p) { return p.get() == item; });
}

void TProperties::LoadFromText(const QString& text) {
    qsizetype pos = 0;
    // Looping while pos is at most the size handles a last line without a line break, and it also
    // handles empty text as a single empty line.
    while (pos <= text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        // Empty lines, lines starting with ';', lines without '=' and lines with an empty name are
        // skipped. The first '=' splits the line, so "a=b=c" sets a to "b=c".
        if (!line.isEmpty() && line[0] != QLatin1Char(';')) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? QString() : TrimControls(line.left(eq));
            if (!name.isEmpty())
                SetProperty(name, TrimControls(line.mid(eq + 1)));
        }
        // CR LF counts as one line break; a lone CR or a lone LF ends a line too.
        if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        pos = end + 1;
    }
}

void TProperties::LoadFromStream(QIODevice& AStream) {
    const QByteArray bytes = AStream.readAll();
    LoadFromText(DecodeText(bytes, FDefaultEncoding));
}

void TProperties::LoadFromFile(const QString& AFilename) {
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        RaiseKorvelError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFilename, file.errorString()));
    LoadFromStream(file);
}

QString TProperties::Text() const {
    QString text;
    for (const auto& item : FList)
        text += item->Name + QLatin1Char('=') + item->Value + QStringLiteral("\r\n");
    return text;
}

void TProperties::SaveToStream(QIODevice& AStream) const {
    // Without the WriteBom flag no byte-order mark is written, so reading the file back depends on
    // the same default encoding.
    QStringEncoder encoder(FDefaultEncoding, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder(Text());
    if (!AStream.isSequential())
        AStream.seek(0);
    // A short write raises EKorvelError with the device's error text.
    if (AStream.write(bytes) != bytes.size())
        RaiseKorvelError(AStream.errorString());
}

void TProperties::SaveToFile(const QString& AFilename) const {
    // The whole text is first encoded in memory, so that a failure leaves the file as it was.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer);
    SaveFileAtomically(AFilename, buffer.data(), false);
}

} // namespace Korvel
