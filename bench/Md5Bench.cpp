// Throughput of the fingerprints that every page and archive goes through.
#include "Korvel/SystemUtils.h"

#include <QBuffer>
#include <benchmark/benchmark.h>

namespace {

// Hashes a buffer of state.range(0) bytes of 'x', one QBuffer opened once before the loop and
// reused by every iteration.
void BM_StreamMD5Hex(benchmark::State& state) {
    QByteArray data(qsizetype(state.range(0)), 'x');
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    for (auto _ : state)
        benchmark::DoNotOptimize(Korvel::StreamMD5Hex(buffer));
    // Bytes per second come from iterations times the buffer's length.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// Two sizes: 4 << 10 = 4,096 bytes and 1 << 20 = 1,048,576 bytes.
BENCHMARK(BM_StreamMD5Hex)->Arg(4 << 10)->Arg(1 << 20);

void BM_MD5HexOfText(benchmark::State& state) {
    // U+4E2D lies between U+0800 and U+FFFF, so each character is three bytes in UTF-8.
    const QString text(qsizetype(state.range(0)), QChar(0x4E2D));
    for (auto _ : state)
        benchmark::DoNotOptimize(Korvel::MD5Hex(text));
    // The byte count assumes those three UTF-8 bytes per character: 65,536 characters count as
    // 196,608 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 3);
}
BENCHMARK(BM_MD5HexOfText)->Arg(64 << 10);

} // namespace
