#pragma once
// Small services shared by the whole program: deferred calls, fingerprints,
// random texts, folders and files, shell operations, number and geometry
// texts, URL encoding and a few platform queries.

#include "Korvel/PathText.h"

#include <QFile>
#include <QFileDevice>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

class QIODevice;

namespace Korvel {

// A one-shot timer of the UI thread. Its parent is the owner given to
// CallByTimeOut (else the application object), so destroying the owner
// destroys the timer before it fires.
class TLumiTimer : public QTimer {
public:
    TLumiTimer(std::function<void()> timerProc, QObject* notifyOwner, QObject* parent);
    QObject* NotifyOwner() const { return FNotifyOwner; }

private:
    void Fire();

    std::function<void()> FTimerProc;
    QObject* FNotifyOwner;
};

// Calls AProc once after ATimeOut milliseconds on the UI thread (at once when
// ATimeOut is 0). When AOwner is destroyed first, AProc is never called.
// Must be called on the UI thread.
void CallByTimeOut(int ATimeOut, std::function<void()> AProc, QObject* AOwner);

// MD5 of the UTF-8 bytes of the text / of the whole stream from position 0,
// as 32 hexadecimal digits with upper-case letters.
QString MD5Hex(const QString& text);
QString StreamMD5Hex(QIODevice& stream);

// The same MD5, of bytes given piece by piece.
class TMD5Stream {
public:
    TMD5Stream(); // raises when MD5 is not available
    ~TMD5Stream();
    TMD5Stream(const TMD5Stream&) = delete;
    TMD5Stream& operator=(const TMD5Stream&) = delete;

    void Update(const char* data, qint64 size);
    // Of all bytes given; once.
    QString HexDigest();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// n characters drawn uniformly from A-Z, a-z and 0-9.
QString RandomString(int n);

// Creates the folder with every missing parent. A relative path is taken
// relative to the user's Documents folder (the process's current directory
// is never changed). Raises EDirPathError for more than 99 missing levels or
// a root that does not exist, EKorvelError when a folder cannot be created.
void EnsureDirectory(const QString& path);
void EnsureFileDirectory(const QString& filePath);

// Deletes the file (clearing its read-only flag first) if it exists. A
// failure raises EKorvelError with the system's message when raiseErrors is
// set and is ignored otherwise.
void DeleteFileIfExists(const QString& filePath, bool raiseErrors);

// Replaces the file with `data` in one step: the bytes go to a temporary file
// in the same folder, written through to the disk and then renamed over the
// old one, so a failure or a crash never leaves a half-written or empty file
// (the old one stays as it was). With ownerOnly the file is readable and
// writable by its owner only (on systems with such permissions). The first
// save of a file in a process removes what killed writers left beside it.
// Raises EKorvelError on failure.
void SaveFileAtomically(const QString& filePath, const QByteArray& data, bool ownerOnly);

// Why a write, flush or seek of the file just failed: the system's text for
// errno when it is set (a short write, as on a full disk, leaves the file's
// own text at "Unknown error"), else the file's. Clear errno before the call.
QString WriteFailureText(const QFileDevice& file);

// A file that is written whole and then renamed into place grows in a
// temporary file beside it named "<file>.part-<process id>-" + a random
// suffix, so that what a writer left when it was killed can be told from what
// another process writes now. RemoveAbandonedParts deletes the temporary
// files of `filePath` whose writer no longer runs; for several files it lists
// each folder once, and also deletes the names that `alsoLeftover` says are
// leftovers of a file (it gets a name in the folder and the file's name).
// A file swept so is not swept again by SaveFileAtomically.
QString PartFilePrefix(const QString& filePath);
void RemoveAbandonedParts(const QString& filePath);
using TLeftoverTest = std::function<bool(const QString& name, const QString& target)>;
void RemoveAbandonedParts(const QStringList& filePaths, const TLeftoverTest& alsoLeftover = {});

// Such a temporary file: created new (never an existing file) by Create,
// removed when destroyed unless Keep was called after it was moved into
// place. Unlike QTemporaryFile, close() really closes it: Windows moves no
// file that is still open.
class TPartFile : public QFile {
public:
    explicit TPartFile(const QString& target) : FTarget(target) {}
    ~TPartFile() override;
    // Opens a fresh part file for reading and writing, by its owner only.
    bool Create();
    void Keep() { FKept = true; }

private:
    QString FTarget;
    bool FKept = false;
};

// Opens an address or a file with its default application.
void OpenDocument(const QString& address, bool maximised);

// Starts a program with parameters, visible or hidden, without waiting.
void RunProgram(const QString& program, const QStringList& parameters, bool visible);

// While a hook is set, OpenDocument and RunProgram only tell it what they
// would open or start (tests; an empty hook restores the real ones).
using TShellHook = std::function<void(const QString& program, const QStringList& parameters)>;
void SetShellHookForTesting(TShellHook hook);

// Shortest round-trip decimal form with "." as separator, and its inverse
// (raises EKorvelError for a text that is not a number).
QString FloatToText(double value);
double TextToFloat(const QString& text);

// "(" width "," height ")" and the other geometry texts. Rectangles are
// written as "(" Left "," Top "," Right "," Bottom ")" with Right = Left +
// width. Parsing raises EKorvelError for a malformed text.
QString SizeToText(const QSize& size);
QString SizeFToText(const QSizeF& size);
QSize TextToSize(const QString& text);
QString PointFToText(const QPointF& point);
QPointF TextToPointF(const QString& text);
QString RectFToText(const QRectF& rect);
QRectF TextToRectF(const QString& text);
QString RectToText(const QRect& rect);
QRect TextToRect(const QString& text); // rounds every coordinate

// Form URL encoding of the UTF-8 bytes and its inverse; any failure returns
// the input unchanged.
QString UrlEncodeText(const QString& text);
QString UrlDecodeText(const QString& text);

// A new random GUID as 8-4-4-4-12 upper-case hexadecimal digits, no braces.
QString NewGuidText();

QString ToBackslashPath(const QString& path);

// The text without blanks and control characters (codes up to 32) at both ends.
QString TrimControls(QStringView text);

// "windows", "linux" or "macos": the platform the program runs on.
QString PlatformName();

// A read-only stream over the built-in resource of that name (":/" + name).
// Raises EKorvelError when there is none.
std::unique_ptr<QIODevice> ResourceStream(const QString& name);

// The operating system's description and version numbers, one labelled value
// per line, every line ended by CR LF.
QString OSInfoText();

// Numbers are written and read with "." everywhere: the C library's numeric
// locale, which the application object set from the user's environment, is
// put back to "C". Called once after the application object exists.
void UseDotDecimalSeparator();

} // namespace Korvel
