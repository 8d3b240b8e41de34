// Arbitrary bytes as an options file: reading either gives options or raises
// one of the library's errors. Whatever reads, written again and re-read,
// must give the same text (the written form is stable).
#include "Korvel/Serial/Json.h"
#include "Model/AppOptions.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

std::unique_ptr<TAppOptions> Read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Korvel::TJsonSerializer<TAppOptions> serializer;
    return serializer.Deserialize(buffer);
}

QByteArray Write(const TAppOptions& options) {
    Korvel::TJsonSerializer<TAppOptions> serializer;
    return serializer.Serialize(options)->readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TAppOptions> options;
    try {
        options = Read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const Korvel::EAssertionFailed&) {
        std::abort(); // a document must never reach a precondition
    } catch (const Korvel::Exception&) {
        return 0;
    } catch (const std::exception&) {
        std::abort(); // anything else is a bug
    }
    try {
        const QByteArray written = Write(*options);
        if (Write(*Read(written)) != written)
            std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
