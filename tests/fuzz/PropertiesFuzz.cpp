// Properties text from outside (language tables, the language setting file):
// any bytes must load without crashing, and what is saved loads back to the
// same items, except names starting with ";" (read back as comments) or
// with U+FEFF (read back as a byte-order mark when first in the file).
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
        const bool readsBackDifferently =
            item.Name.startsWith(QLatin1Char(';')) || item.Name.startsWith(QChar(0xFEFF));
        if (!readsBackDifferently && second.GetProperty(item.Name, QStringLiteral("\x01")) != item.Value)
            std::abort();
    }
    return 0;
}
