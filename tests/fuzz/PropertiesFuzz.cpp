// Properties text from outside (language tables, the language setting file):
// any bytes must load without crashing, and what is saved loads back to the
// same items, except names starting with ";" which read back as comments.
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
        if (!item.Name.startsWith(QLatin1Char(';')) && second.GetProperty(item.Name, QStringLiteral("\x01")) != item.Value)
            std::abort();
    }
    return 0;
}
