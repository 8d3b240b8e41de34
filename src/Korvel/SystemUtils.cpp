/*
 * Collects the program's small shared services: deferred calls on the UI thread, MD5 fingerprints,
 * random texts, folder creation, atomic file saving, shell calls, geometry and number texts, URL
 * encoding and platform queries. Atomic saving writes into a TPartFile beside the target, syncs it
 * to disk and renames it over the target. Part-file names carry the writer's process id, so
 * RemoveAbandonedParts can delete those whose writer no longer runs. The file-wide Swept set,
 * guarded by SweptLock, records which targets were already swept in this process, so each target
 * is swept at most once. A process-wide shell hook can replace OpenDocument and RunProgram.
 */
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"

#include "Korvel/Error.h"
#include "Platform/FileSync.h"
#include "Platform/Folders.h"
#include "Platform/PortProcess.h"
#include "Platform/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <clocale>
#include <filesystem>
#include <mutex>
#include <optional>
#include <cstring>
#include <system_error>
#include <openssl/evp.h>

namespace Korvel {

// ---------------------------------------------------------------- timers

TLumiTimer::TLumiTimer(std::function<void()> timerProc, QObject* notifyOwner, QObject* parent)
    : QTimer(parent), FTimerProc(std::move(timerProc)), FNotifyOwner(notifyOwner) {
    // One shot only, because Fire deletes the timer after its first timeout.
    setSingleShot(true);
    connect(this, &QTimer::timeout, this, &TLumiTimer::Fire);
}

// Runs on the timer's timeout. Because deleteLater only schedules destruction for when control
// returns to the event loop, this object stays valid while the moved-out proc runs.
void TLumiTimer::Fire() {
    setInterval(0);
    stop();
    // The proc may destroy the owner and with it this timer: take it first
    // and dispose of the timer through the event loop.
    auto proc = std::move(FTimerProc);
    // A moved-from std::function is left in a valid but unspecified state, so it is cleared
    // explicitly.
    FTimerProc = nullptr;
    deleteLater();
    RunGuardedOnUI(proc, "deferred call");
}

// A zero timeout calls AProc synchronously on the calling thread, with no UI-thread check and no
// owner tracking; an empty AProc is then skipped.
void CallByTimeOut(int ATimeOut, std::function<void()> AProc, QObject* AOwner) {
    if (ATimeOut == 0) {
        if (AProc)
            AProc();
        return;
    }
    QObject* app = QCoreApplication::instance();
    // The timer lives in the calling thread, which needs the application's event loop, so any
    // other thread is rejected.
    CheckPrecondition(app && QThread::currentThread() == app->thread(), "CallByTimeOut on the UI thread");
    // Parenting the timer to the owner means Qt deletes it with the owner, so the proc never fires
    // after the owner is gone.
    auto* timer = new TLumiTimer(std::move(AProc), AOwner, AOwner ? AOwner : app);
    timer->setInterval(ATimeOut);
    timer->start();
}

// ---------------------------------------------------------------- fingerprints

namespace {

// Thin RAII wrapper over an OpenSSL MD5 digest context; it is non-copyable because it owns the raw
// context.
class TMd5 {
public:
    TMd5() : FCtx(EVP_MD_CTX_new()) {
        if (!FCtx || EVP_DigestInit_ex(FCtx, EVP_md5(), nullptr) != 1)
            RaiseKorvelError(QStringLiteral("MD5 is not available."));
    }
    ~TMd5() { EVP_MD_CTX_free(FCtx); }
    TMd5(const TMd5&) = delete;
    TMd5& operator=(const TMd5&) = delete;

    void Update(const char* data, size_t size) { EVP_DigestUpdate(FCtx, data, size); }

    // EVP_DigestFinal_ex finishes the context, so this is meant to be called once per object. The
    // 16 digest bytes become 32 upper-case hex digits.
    QString HexDigest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(FCtx, digest, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex().toUpper());
    }

private:
    EVP_MD_CTX* FCtx;
};

} // namespace

QString MD5Hex(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    TMd5 md5;
    md5.Update(bytes.constData(), size_t(bytes.size()));
    return md5.HexDigest();
}

// Keeps the OpenSSL-based TMd5 out of the header through a pimpl.
struct TMD5Stream::TState {
    TMd5 Md5;
};

TMD5Stream::TMD5Stream() : FState(std::make_unique<TState>()) {}

TMD5Stream::~TMD5Stream() = default;

void TMD5Stream::Update(const char* data, qint64 size) {
    FState->Md5.Update(data, size_t(size));
}

QString TMD5Stream::HexDigest() {
    return FState->Md5.HexDigest();
}

// Hashes from position 0 regardless of the stream's current position, and leaves the stream at its
// end. read returns 0 at the end and -1 on error; the error raises with the device's text.
QString StreamMD5Hex(QIODevice& stream) {
    TMd5 md5;
    stream.seek(0);
    char buffer[64 * 1024];
    qint64 n;
    while ((n = stream.read(buffer, sizeof buffer)) > 0)
        md5.Update(buffer, size_t(n));
    if (n < 0)
        RaiseKorvelError(stream.errorString());
    return md5.HexDigest();
}

// A negative n gives an empty string. bounded(62) picks indices 0 to 61, which cover exactly the
// 62 letters and digits and exclude the string's terminator.
QString RandomString(int n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString result(qMax(n, 0), Qt::Uninitialized);
    for (QChar& c : result)
        c = QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
    return result;
}

// ---------------------------------------------------------------- folders and files

namespace {

// Upper bound on how many ancestors EnsureDirectory may walk up before it gives up.
constexpr int MaxMissingLevels = 99;

// Example: "a\b" on Windows becomes "<Documents>/a/b". An absolute path is only normalised.
QString AbsoluteFolderPath(const QString& path) {
    const QString p = QDir::fromNativeSeparators(path);
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    return QDir::cleanPath(PathToText(Platform::DocumentsFolder()) + QLatin1Char('/') + p);
}

} // namespace

// An empty path skips the shortcut and resolves to the Documents folder itself.
void EnsureDirectory(const QString& path) {
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return;
    QString current = AbsoluteFolderPath(path);
    QStringList missing; // nearest to the root first
    // Walks up until an existing folder is found. For "<Documents>/x/y" where only Documents
    // exists, missing ends as ["<Documents>/x", "<Documents>/x/y"].
    while (!QFileInfo(current).isDir()) {
        if (missing.size() == MaxMissingLevels)
            throw EDirPathError();
        missing.prepend(current);
        const int cut = current.lastIndexOf(QLatin1Char('/'));
        // A cut at index 0 means the parent is the root "/"; no slash at all gives an empty
        // string, which raises below.
        current = cut > 0 ? current.left(cut) : cut == 0 ? QStringLiteral("/") : QString();
        if (current.isEmpty())
            throw EDirPathError();
    }
    for (const QString& folder : missing) {
        // Another thread may create the same folder at the same moment.
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            RaiseKorvelError(QStringLiteral("Cannot create the folder \"%1\".").arg(QDir::toNativeSeparators(folder)));
    }
}

void EnsureFileDirectory(const QString& filePath) {
    EnsureDirectory(QFileInfo(QDir::fromNativeSeparators(filePath)).path());
}

// Directories are left alone. Adding owner write permission first lets read-only files be removed.
void DeleteFileIfExists(const QString& filePath, bool raiseErrors) {
    const QFileInfo info(filePath);
    if (!info.exists() || info.isDir())
        return;
    QFile file(filePath);
    file.setPermissions(file.permissions() | QFile::WriteOwner | QFile::WriteUser);
    if (!file.remove() && raiseErrors)
        RaiseKorvelError(file.errorString());
}

QString PartFilePrefix(const QString& filePath) {
    // Example: "/d/f.txt" in process 1234 gives "/d/f.txt.part-1234-".
    return filePath + QStringLiteral(".part-") + QString::number(Platform::CurrentProcessId()) + QLatin1Char('-');
}

namespace {

// The writer's process id of a part file of `target`, when `name` is one.
std::optional<qint64> PartWriter(const QString& name, const QString& target) {
    // Example: with target "f.txt", the name "f.txt.part-1234-a3f" yields 1234. A name whose pid
    // field is not a number yields nothing, so it is never treated as a part file.
    const QString prefix = target + QStringLiteral(".part-");
    if (!name.startsWith(prefix))
        return std::nullopt;
    bool isNumber = false;
    const qint64 writer = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&isNumber);
    return isNumber ? std::optional<qint64>(writer) : std::nullopt;
}

// The files whose leftovers this process has removed.
std::mutex SweptLock;
// Shared across threads; every access goes through FirstSweepOf under SweptLock.
QSet<QString> Swept;

// True the first time for a file.
bool FirstSweepOf(const QString& filePath) {
    const std::lock_guard<std::mutex> guard(SweptLock);
    if (Swept.contains(filePath))
        return false;
    Swept.insert(filePath);
    return true;
}

} // namespace

// Marks every path as swept first, so a later SaveFileAtomically of these files skips its own
// sweep.
void RemoveAbandonedParts(const QStringList& filePaths, const TLeftoverTest& alsoLeftover) {
    for (const QString& path : filePaths)
        FirstSweepOf(path);
    // The targets of each folder: every folder is listed once.
    QMap<QString, QStringList> targets;
    for (const QString& path : filePaths) {
        const QFileInfo target(path);
        // Grouping by folder means each folder is listed only once, however many of its files are
        // passed.
        targets[target.path()].append(target.fileName());
    }
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        QDir folder(it.key());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            for (const QString& target : it.value()) {
                const std::optional<qint64> writer = PartWriter(name, target);
                // A part file is removed only when its writer process has ended, so a live writer,
                // including this process, keeps its file. The break stops the name from being
                // matched against the folder's other targets after it is deleted.
                if ((writer && !Platform::ProcessIsRunning(*writer)) || (alsoLeftover && alsoLeftover(name, target))) {
                    folder.remove(name);
                    break;
                }
            }
        }
    }
}

void RemoveAbandonedParts(const QString& filePath) {
    RemoveAbandonedParts(QStringList{filePath});
}

// Removes an unkept part file. Create clears the name when it fails, so a file it never made is
// not removed.
TPartFile::~TPartFile() {
    close();
    if (!FKept && !fileName().isEmpty())
        remove();
}

bool TPartFile::Create() {
    const QString prefix = PartFilePrefix(FTarget);
    // Up to 100 random names, each at most six lowercase hex digits (below 0x1000000). NewOnly
    // refuses an existing file, so a name collision only costs another attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        setFileName(prefix + QString::number(QRandomGenerator::global()->generate() % 0x1000000, 16));
        if (open(QIODevice::ReadWrite | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return true;
        if (exists())
            continue; // taken by another writer of this process
        // Any failure other than a name clash, such as a missing folder or denied access, would
        // repeat on every attempt, so it stops at once.
        break;
    }
    setFileName(QString()); // nothing of ours to remove
    return false;
}

QString WriteFailureText(const QFileDevice& file) {
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
}

// Any raise before Keep lets the TPartFile destructor delete the part file, so the old target
// stays as it was.
void SaveFileAtomically(const QString& filePath, const QByteArray& data, bool ownerOnly) {
    // What a killed process left beside the file: looked for once a process,
    // not at every save.
    if (FirstSweepOf(filePath))
        RemoveAbandonedParts(filePath);
    TPartFile file(filePath);
    if (!file.Create())
        RaiseKorvelError(QStringLiteral("Cannot create file \"%1\". %2").arg(filePath, file.errorString()));
    // Create made the file owner-only; this widens it to group and others read-only when ownerOnly
    // is off.
    if (!ownerOnly)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // errno is cleared so that WriteFailureText only reports what this write or flush set.
    errno = 0;
    const bool written = file.write(data) == data.size() && file.flush();
    // The failure text is taken before close, which may change errno and the file's error.
    const QString failure = written ? QString() : WriteFailureText(file);
    file.close();
    // The sync runs on the closed file by name, before the rename makes the data visible under the
    // target name.
    if (!written || !Platform::SyncFileToDisk(TextToPath(file.fileName())))
        RaiseKorvelError(QStringLiteral("Cannot write file \"%1\". %2").arg(filePath, written ? QString() : failure));
    // RenameOver reports success as an empty string and failure as the system's text.
    const std::string failed = Platform::RenameOver(TextToPath(file.fileName()), TextToPath(filePath));
    if (!failed.empty())
        RaiseKorvelError(QStringLiteral("Cannot write file \"%1\". %2").arg(filePath, QString::fromStdString(failed)));
    file.Keep(); // it is the file now
}

// ---------------------------------------------------------------- shell

namespace {

// Function-local static, so the hook exists before any call and is shared by every thread.
TShellHook& ShellHook() {
    static TShellHook hook;
    return hook;
}

} // namespace

void SetShellHookForTesting(TShellHook hook) { ShellHook() = std::move(hook); }

void OpenDocument(const QString& address, bool maximised) {
    // OpenDocument hands the hook the address with no parameters; maximised is not passed on.
    if (ShellHook())
        return ShellHook()(address, {});
    Platform::OpenAddress(address.toStdString(), maximised);
}

void RunProgram(const QString& program, const QStringList& parameters, bool visible) {
    if (ShellHook())
        return ShellHook()(program, parameters);
    std::vector<std::string> params;
    for (const QString& p : parameters)
        params.push_back(p.toStdString());
    Platform::StartProgram(program.toStdString(), params, visible);
}

// ---------------------------------------------------------------- numbers and geometry

QString FloatToText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

double TextToFloat(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        RaiseKorvelError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

namespace {

// The values between the outer brackets of "(a,b,...)".
QStringList BracketedValues(const QString& text, int count) {
    const QString t = text.trimmed();
    // The first and last characters are dropped whatever they are: "(3,4)" gives "3,4".
    const QString inner = t.size() >= 2 ? t.mid(1, t.size() - 2) : QString();
    QStringList values;
    if (count == 2) {
        // Split at the first "," only, so that a stray comma fails to parse.
        const int comma = inner.indexOf(QLatin1Char(','));
        // For "(1,2,3)" this yields "1" and "2,3", and the second fails to parse as a number
        // later.
        if (comma >= 0)
            values = QStringList{inner.left(comma), inner.mid(comma + 1)};
    } else {
        // For four values, "(1,2,3)" splits into three parts and raises on the count check.
        values = inner.split(QLatin1Char(','));
    }
    if (values.size() != count)
        RaiseKorvelError(QStringLiteral("'%1' is not a valid geometry text").arg(text));
    return values;
}

int TextToInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        RaiseKorvelError(QStringLiteral("'%1' is not a valid integer value").arg(text.trimmed()));
    return value;
}

QString Bracketed(std::initializer_list<QString> values) {
    return QLatin1Char('(') + QStringList(values).join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace

QString SizeToText(const QSize& size) {
    return Bracketed({QString::number(size.width()), QString::number(size.height())});
}

QString SizeFToText(const QSizeF& size) { return Bracketed({FloatToText(size.width()), FloatToText(size.height())}); }

// Example: " (640,480) " gives QSize(640,480); "(640;480)" has no comma and raises.
QSize TextToSize(const QString& text) {
    const QStringList v = BracketedValues(text, 2);
    return QSize(TextToInt(v[0]), TextToInt(v[1]));
}

QString PointFToText(const QPointF& point) { return Bracketed({FloatToText(point.x()), FloatToText(point.y())}); }

QPointF TextToPointF(const QString& text) {
    const QStringList v = BracketedValues(text, 2);
    return QPointF(TextToFloat(v[0]), TextToFloat(v[1]));
}

// Writes the right and bottom edges rather than width and height, and TextToRectF subtracts them
// back.
QString RectFToText(const QRectF& rect) {
    return Bracketed({FloatToText(rect.left()), FloatToText(rect.top()), FloatToText(rect.left() + rect.width()),
                      FloatToText(rect.top() + rect.height())});
}

QRectF TextToRectF(const QString& text) {
    const QStringList v = BracketedValues(text, 4);
    const double left = TextToFloat(v[0]), top = TextToFloat(v[1]);
    return QRectF(left, top, TextToFloat(v[2]) - left, TextToFloat(v[3]) - top);
}

QString RectToText(const QRect& rect) { return RectFToText(QRectF(rect)); }

// Rounds the edges, not the size. "(0.4,1.6,10.7,3.2)" gives left 0, top 2, right 11, bottom 3, so
// QRect(0,2,11,1).
QRect TextToRect(const QString& text) {
    const QRectF r = TextToRectF(text);
    const int left = qRound(r.left()), top = qRound(r.top());
    return QRect(left, top, qRound(r.left() + r.width()) - left, qRound(r.top() + r.height()) - top);
}

// ---------------------------------------------------------------- URL encoding

namespace {

// Letters, digits and the listed marks are copied as they are. Bytes of 0x80 or more are negative
// chars here, match nothing and get encoded.
bool StaysUnencoded(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!$'()*-.@_", c) != nullptr;
}

// A high surrogate followed by a low one forms a valid pair and is skipped over; any other
// surrogate counts as unpaired.
bool HasUnpairedSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

int HexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString UrlEncodeText(const QString& text) {
    // toUtf8 would replace an unpaired surrogate, so such text is returned unencoded instead.
    if (HasUnpairedSurrogate(text))
        return text;
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    for (const char c : text.toUtf8()) {
        // strchr also finds the terminating NUL, so a NUL byte would count as unencoded without
        // this test; it is encoded as "%00" instead.
        if (c != '\0' && StaysUnencoded(c)) {
            result += QLatin1Char(c);
        } else if (c == ' ') {
            result += QLatin1Char('+');
        } else {
            // Example: "é" is UTF-8 C3 A9 and becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            result += QLatin1Char('%');
            result += QLatin1Char(hex[b >> 4]);
            result += QLatin1Char(hex[b & 15]);
        }
    }
    return result;
}

QString UrlDecodeText(const QString& text) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('+')) {
            bytes += ' ';
        } else if (c == QLatin1Char('%')) {
            // Needs two hex digits after '%'; "%4" or "%G1" returns the whole input unchanged.
            const int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            const int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
            if (lo < 0)
                return text;
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            // Characters other than '+' and '%' are copied back as their UTF-8 bytes, so mixed
            // text decodes in one pass.
            bytes += QString(c).toUtf8();
        }
    }
    // A stateless decoder reports invalid UTF-8 such as "%FF" through hasError, and the input is
    // then returned as it was.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return decoder.hasError() ? text : decoded;
}

// ---------------------------------------------------------------- platform queries

QString NewGuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString ToBackslashPath(const QString& path) {
    QString result = path;
    return result.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString TrimControls(QStringView text) {
    qsizetype begin = 0, end = text.size();
    // Example: "\t abc\r\n" becomes "abc"; a text of only such characters becomes empty.
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin).toString();
}

QString PlatformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

std::unique_ptr<QIODevice> ResourceStream(const QString& name) {
    auto file = std::make_unique<QFile>(QStringLiteral(":/") + name);
    if (!file->open(QIODevice::ReadOnly))
        RaiseKorvelError(QStringLiteral("Resource %1 not found").arg(name));
    return file;
}

namespace {

QString ArchitectureName() {
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == QLatin1String("x86_64"))
        return QStringLiteral("IntelX64");
    if (arch == QLatin1String("i386"))
        return QStringLiteral("IntelX86");
    // Tested before the "arm" prefix so that "arm64" is not reported as ARM32.
    if (arch == QLatin1String("arm64"))
        return QStringLiteral("ARM64");
    if (arch.startsWith(QLatin1String("arm")))
        return QStringLiteral("ARM32");
    return QStringLiteral("UNKNOWN OS architecture");
}

QString OSPlatformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("MacOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QStringLiteral("UNKNOWN OS Platform");
#endif
}

struct TOSVersion {
    int Major = 0, Minor = 0, Build = 0;
};

// Windows reports its own version as the kernel version ("10.0.19045");
// elsewhere the kernel version ("6.1.0-18-amd64") is the closest number.
TOSVersion CurrentOSVersion() {
    TOSVersion v;
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    // Takes the leading digits of a dot-separated part: "0-18-amd64" gives 0. A missing part, or
    // one not starting with a digit, gives 0.
    auto number = [&](int i) {
        if (i >= parts.size())
            return 0;
        QString digits;
        for (QChar c : parts[i]) {
            if (!c.isDigit())
                break;
            digits += c;
        }
        return digits.toInt();
    };
    // Example: "6.1.0-18-amd64" gives Major 6, Minor 1, Build 0.
    v.Major = number(0);
    v.Minor = number(1);
    v.Build = number(2);
    return v;
}

} // namespace

QString OSInfoText() {
    const TOSVersion v = CurrentOSVersion();
    const QString crlf = QStringLiteral("\r\n");
    // WordSize is the pointer width of this build, not of the operating system.
    const QString bits = QSysInfo::WordSize == 64 ? QStringLiteral("64-bit") : QStringLiteral("32-bit");
    QString text = QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
                       .arg(QSysInfo::prettyProductName())
                       .arg(v.Major)
                       .arg(v.Minor)
                       .arg(v.Build)
                       .arg(bits) +
                   crlf;
    text += QStringLiteral("Architecture: ") + ArchitectureName() + crlf;
    text += QStringLiteral("Platform: ") + OSPlatformName() + crlf;
    // The build number appears both in the summary line and on its own labelled line.
    text += QStringLiteral("Build: ") + QString::number(v.Build) + crlf;
    text += QStringLiteral("Major: ") + QString::number(v.Major) + crlf;
    text += QStringLiteral("Minor: ") + QString::number(v.Minor) + crlf;
    text += QStringLiteral("Name: ") + QSysInfo::prettyProductName() + crlf;
    // Service packs ended with the systems that had them.
    text += QStringLiteral("Service Pack - Major: 0") + crlf;
    text += QStringLiteral("Service Pack - Minor: 0") + crlf;
    return text;
}

// Changes the process-wide C locale, which printf, strtod and similar calls use on every thread.
void UseDotDecimalSeparator() { std::setlocale(LC_NUMERIC, "C"); }

} // namespace Korvel
