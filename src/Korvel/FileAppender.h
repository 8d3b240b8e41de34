#pragma once

#include "Korvel/Appender.h"

#include <QString>
#include <memory>
#include <mutex>

namespace Korvel {

class TAbstractPrintWriter;

// Writes each event as one line (its format's text followed by CR LF) to a
// file. The appender needs a format before its first event.
class TFileAppender : public TAppender {
public:
    // `filename` is the full path of the file.
    explicit TFileAppender(QString filename);
    // Destroys the print writer, which writes out anything still queued.
    ~TFileAppender() override;

    const QString& GetFilename() const { return FFilename; }

protected:
    void DoAppend(const TLoggingEvent& event) override;
    // The writer for FFilename: a TQueuePrintWriter. Called once, before the
    // first line is written, so that an override in a derived class is the
    // one that counts.
    virtual std::unique_ptr<TAbstractPrintWriter> CreatePrintWriter();

private:
    TAbstractPrintWriter& PrintWriter();

    std::once_flag FPrintWriterCreated;
    std::unique_ptr<TAbstractPrintWriter> FPrintWriter;
    const QString FFilename;
};

} // namespace Korvel
