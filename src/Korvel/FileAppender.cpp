/*
 * Appends logging events to a file by formatting each one and handing the line to a print writer.
 * The writer is created lazily, once, on the first event, through the virtual CreatePrintWriter.
 */
#include "Korvel/FileAppender.h"

#include "Korvel/Error.h"
#include "Korvel/LoggingFormat.h"
#include "Korvel/PrintWriter.h"

namespace Korvel {

TFileAppender::TFileAppender(QString filename) : FFilename(std::move(filename)) {}

TFileAppender::~TFileAppender() = default;

std::unique_ptr<TAbstractPrintWriter> TFileAppender::CreatePrintWriter() {
    return std::make_unique<TQueuePrintWriter>(FFilename);
}

TAbstractPrintWriter& TFileAppender::PrintWriter() {
    // With call_once, concurrent first events create exactly one writer. If CreatePrintWriter
    // throws, the flag stays unset and the next event tries again.
    std::call_once(FPrintWriterCreated, [this] { FPrintWriter = CreatePrintWriter(); });
    CheckPrecondition(FPrintWriter != nullptr, "TFileAppender: CreatePrintWriter gave no writer");
    return *FPrintWriter;
}

void TFileAppender::DoAppend(const TLoggingEvent& event) {
    // The format is fetched for every event and held for the duration of the call.
    const std::shared_ptr<ILoggingFormat> format = GetFormat();
    CheckPrecondition(format != nullptr, "TFileAppender: the appender has no format");
    PrintWriter().Println(format->Format(&event));
}

} // namespace Korvel
