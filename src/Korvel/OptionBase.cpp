#include "Korvel/OptionBase.h"

#include "Korvel/SystemUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

namespace Korvel {

TAppOptionBase::TAppOptionBase() : FData(TJson::object()) {}

QByteArray TAppOptionBase::RenderDocument(const TJson& document) {
    return QByteArray::fromStdString(document.dump(2, ' ', false, TJson::error_handler_t::replace));
}

bool TAppOptionBase::ParseDocument(const QByteArray& content, TJson& document) {
    QByteArray utf8 = content;
    if (const auto encoding = QStringConverter::encodingForData(content)) {
        if (*encoding == QStringConverter::Utf8) {
            utf8 = content.mid(3);
        } else {
            // UTF-16 or UTF-32 with its byte-order mark, which the decoder drops.
            QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(content);
            if (decoder.hasError())
                return false;
            utf8 = text.toUtf8();
        }
    }
    // Deeply nested documents would later be written (and copied) by
    // recursion; refuse them at the door.
    bool tooDeep = false;
    const TJson::parser_callback_t limitDepth = [&tooDeep](int depth, TJson::parse_event_t event, TJson&) {
        if ((event == TJson::parse_event_t::object_start || event == TJson::parse_event_t::array_start) &&
            depth >= MaxNestingDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    TJson parsed = TJson::parse(utf8.cbegin(), utf8.cend(), limitDepth, /*allow_exceptions*/ false);
    if (tooDeep || !parsed.is_object())
        return false;
    document = std::move(parsed);
    return true;
}

void TAppOptionBase::Reset() {
    FData = TJson::object();
    try {
        EnsureFileDirectory(GetFileName());
    } catch (...) {
        // The save below fails and reports it where the store reports failures.
    }
    try {
        ParseDocument(GetDefaultJSON().toUtf8(), FData);
    } catch (...) {
    }
    try {
        Save();
    } catch (...) {
    }
}

void TAppOptionBase::Open() {
    try {
        const QString fileName = GetFileName();
        if (QFileInfo::exists(fileName)) {
            QFile file(fileName);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray content = file.readAll();
                const bool readOk = file.error() == QFileDevice::NoError;
                file.close();
                if (readOk && ParseDocument(content, FData))
                    return;
            }
        }
    } catch (...) {
    }
    Reset();
}

void TAppOptionBase::Save() {
    try {
        SaveFileAtomically(GetFileName(), RenderDocument(FData), /*ownerOnly*/ false);
    } catch (...) {
        // A plain store keeps quiet about failed saves; the old file is intact.
    }
}

void TAppOptionBase::Clear() {
    if (!FData.is_object()) {
        FData = TJson::object();
        return;
    }
    while (!FData.empty())
        FData.erase(FData.begin());
}

} // namespace Korvel
