// Properties text from outside (language tables, the language setting file):
// any bytes must load without crashing, and what is saved loads back to the
// same items, except names starting with ";" (read back as comments) or
// with U+FEFF (read back as a byte-order mark when first in the file), and
// texts with unpaired surrogates (which UTF-8 cannot carry).
#include "Korvel/FileReader.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    Korvel::TProperties first;
    first.LoadFromStream(in);

    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    first.SaveToStream(out);

    QBuffer again(&saved);
    again.open(QIODevice::ReadOnly);
    Korvel::TProperties second;
    second.LoadFromStream(again);
    for (int i = 0; i < first.GetCount(); ++i) {
        const auto& item = first.Item(i);
        const auto encodable = [](const QString& t) { return QString::fromUtf8(t.toUtf8()) == t; };
        const bool readsBackDifferently = item.Name.startsWith(QLatin1Char(';')) ||
                                          item.Name.startsWith(QChar(0xFEFF)) || !encodable(item.Name) ||
                                          !encodable(item.Value);
        if (!readsBackDifferently && second.GetProperty(item.Name, QStringLiteral("\x01")) != item.Value)
            std::abort();
    }
    return 0;
}
