#include "Korvel/PrintWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Korvel {

TQueuePrintWriter::TQueuePrintWriter(QString filename) : FFilename(std::move(filename)) {}

TQueuePrintWriter::~TQueuePrintWriter() {
    Flush();
}

void TQueuePrintWriter::Flush() {
    const std::lock_guard<std::mutex> lock(FCriticalSection);
    WriteOut();
}

void TQueuePrintWriter::WriteText(const QString& text) {
    const std::lock_guard<std::mutex> lock(FCriticalSection);
    try {
        FQueue.push(text);
    } catch (...) {
        return; // out of memory: the text is lost like any other failed line
    }
    WriteOut();
}

void TQueuePrintWriter::WriteOut() noexcept {
    if (FQueue.empty())
        return;
    bool written = false;
    try {
        written = WriteQueue();
    } catch (...) {
    }
    if (!written)
        FQueue = {};
}

bool TQueuePrintWriter::WriteQueue() {
    if (!QFileInfo::exists(FFilename)) {
        const QString folder = QFileInfo(FFilename).absolutePath();
        if (!QDir().mkpath(folder))
            return false;
    }
    // Binary append: the texts already carry their CR LF, and no byte-order
    // mark or line-end translation may be added.
    QFile file(FFilename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    while (!FQueue.empty()) {
        const QByteArray bytes = FQueue.front().toLocal8Bit();
        if (file.write(bytes) != bytes.size() || !file.flush())
            return false;
        FQueue.pop();
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

} // namespace Korvel
