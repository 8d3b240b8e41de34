#pragma once

#include <QString>
#include <mutex>
#include <queue>

namespace Korvel {

// Writes text somewhere; Println ends the text with CR LF.
class TAbstractPrintWriter {
public:
    virtual ~TAbstractPrintWriter() = default;
    void Print(const QString& text) { WriteText(text); }
    void Println(const QString& text) { Print(text + QStringLiteral("\r\n")); }

protected:
    virtual void WriteText(const QString& text) = 0;
};

// Appends text to one file. Every WriteText queues the text and writes the
// queue out at once: the file is created with its folders when missing,
// opened for appending, written, flushed and closed, all before WriteText
// returns. Text is stored in the system's narrow code page (UTF-8 on Linux)
// without a byte-order mark. When anything fails the queued text is dropped
// without a word, and the next call starts again from scratch. Calls from
// several threads are serialised, so texts never interleave.
class TQueuePrintWriter : public TAbstractPrintWriter {
public:
    explicit TQueuePrintWriter(QString filename);
    // Writes out whatever is still queued.
    ~TQueuePrintWriter() override;

    void Flush();
    const QString& GetFilename() const { return FFilename; }

protected:
    void WriteText(const QString& text) override;

private:
    // Called with FCriticalSection held. Never throws.
    void WriteOut() noexcept;
    bool WriteQueue();

    std::mutex FCriticalSection;
    std::queue<QString> FQueue;
    const QString FFilename;
};

} // namespace Korvel
