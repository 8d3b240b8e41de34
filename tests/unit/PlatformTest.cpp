/*
 * Unit tests for the Platform layer on a POSIX system. They cover folder lookups driven by
 * XDG_DATA_HOME, TMPDIR, XDG_RUNTIME_DIR and HOME, named locks held through lock files, parameter
 * joining and program start, console commands whose output arrives line by line, the
 * port-to-process lookup and the rename helper. The anonymous-namespace helpers do the plumbing:
 * TEnvGuard changes one environment variable for a scope, and WriteScript with ArgumentRecorder
 * makes shell scripts that record their arguments to a file. WaitForFile polls until that file
 * appears, and TSocket opens loopback sockets on ports the kernel picks.
 */
#include "Platform/Platform.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the lifetime of the guard and
// puts the previous value back afterwards.
class TEnvGuard {
public:
    // The old value is read before Apply so the destructor can restore exactly it. When the
    // variable was unset, FOld stays empty and the variable is removed again.
    TEnvGuard(const char* name, const std::optional<std::string>& value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        Apply(value);
    }
    ~TEnvGuard() { Apply(FOld); }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

private:
    // An empty optional unsets the variable, which is not the same as setting it to the empty
    // string. The overwrite flag 1 replaces any existing value.
    void Apply(const std::optional<std::string>& value) {
        if (value)
            ::setenv(FName.c_str(), value->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    std::string FName;
    std::optional<std::string> FOld;
};

std::string NewTempDir() {
    return TestUtils::NewTempDir().toStdString();
}

// Unset and empty variables both read as "", which fs::path turns into an empty path.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    const QString text = QString::fromUtf8(TestUtils::ReadAll(QString::fromStdString(path)));
    // SkipEmptyParts drops the empty piece after the trailing newline. It also drops blank lines,
    // so an empty recorded argument would not appear in the result.
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

// Writes an executable shell script.
void WriteScript(const std::string& path, const std::string& body) {
    // The shebang makes the file run under /bin/sh when executed directly, and chmod 0700 makes it
    // executable by its owner only.
    TestUtils::WriteAll(QString::fromStdString(path), QByteArray::fromStdString("#!/bin/sh\n" + body));
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
}

// A script that writes its arguments, one per line, to `output` (whole file
// at once, so a reader never sees half of it).
std::string ArgumentRecorder(const std::string& output) {
    // printf keeps each argument verbatim where echo could treat some as options or escapes.
    // Writing to output.part and then renaming makes the complete file appear in one step, so
    // WaitForFile never fires on a half-written list.
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + output + ".part' && mv '" + output + ".part' '" +
           output + "'\n";
}

bool WaitForFile(const std::string& path) {
    // A false result means WaitUntil gave up before the file existed.
    return TestUtils::WaitUntil([&] { return QFileInfo::exists(QString::fromStdString(path)); });
}

struct TCommandResult {
    int ExitCode = 0;
    std::vector<std::string> Lines;
};

// Collects every line the callback receives, in order, together with the exit code.
TCommandResult RunCommand(const std::string& commandLine) {
    TCommandResult result;
    result.ExitCode =
        Platform::RunConsoleCommand(commandLine, [&](const std::string& line) { result.Lines.push_back(line); });
    return result;
}

// A TCP socket of the test itself, closed at the end of the test.
class TSocket {
public:
    // SOCK_CLOEXEC keeps processes started by exec, such as the test commands, from inheriting the
    // socket.
    explicit TSocket(int family) : FFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~TSocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    bool Valid() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    // FFd is set to -1 so the destructor does not close the descriptor a second time.
    void Close() {
        ::close(FFd);
        FFd = -1;
    }

    // Binds to the loopback address on a port the system chooses; returns that port, 0 on failure.
    uint16_t BindLoopback(int family) {
        // The zero-filled storage leaves the port at 0, which lets the kernel pick any free port.
        // The length passed to bind must be that of the family-specific struct, not of
        // sockaddr_storage.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        }
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&address), length) != 0)
            return 0;
        // The chosen port is only known after bind, so Port reads it back with getsockname.
        return Port();
    }

    uint16_t Port() const {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        // The port is stored in network byte order and converted with ntohs; any family other than
        // AF_INET is read as IPv6.
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }

private:
    int FFd;
};

} // namespace

// ---------------------------------------------------------------- Folders

TEST(PlatformFolders, FollowTheEnvironmentOfTheSandbox) {
    // No guard is active here, so the expected values come straight from the environment of the
    // test run.
    EXPECT_EQ(Platform::UserDataFolder(), fs::path(Env("XDG_DATA_HOME")));
    EXPECT_EQ(Platform::TempFolder(), fs::path(Env("TMPDIR")));
    EXPECT_EQ(Platform::RuntimeFolder(), fs::path(Env("XDG_RUNTIME_DIR")));
    EXPECT_EQ(Platform::DocumentsFolder(), fs::path(Env("HOME")) / "Documents");
    EXPECT_STREQ(Platform::PathSeparator(), "/");
}

// Four fresh directories make the results differ from any earlier call, so a cached value would
// fail the comparison.
TEST(PlatformFolders, AreReadAfreshOnEveryCall) {
    const std::string data = NewTempDir();
    const std::string temp = NewTempDir();
    const std::string runtime = NewTempDir();
    const std::string home = NewTempDir();
    // Each guard restores its own variable when the test ends.
    TEnvGuard dataGuard("XDG_DATA_HOME", data);
    TEnvGuard tempGuard("TMPDIR", temp);
    TEnvGuard runtimeGuard("XDG_RUNTIME_DIR", runtime);
    TEnvGuard homeGuard("HOME", home);
    EXPECT_EQ(Platform::UserDataFolder(), fs::path(data));
    EXPECT_EQ(Platform::TempFolder(), fs::path(temp));
    EXPECT_EQ(Platform::RuntimeFolder(), fs::path(runtime));
    EXPECT_EQ(Platform::DocumentsFolder(), fs::path(home) / "Documents");
}

TEST(PlatformFolders, UserDataFolderFallsBackToLocalShareOfHome) {
    const std::string home = NewTempDir();
    TEnvGuard homeGuard("HOME", home);
    // Unset, empty and relative values are all ignored.
    for (const std::optional<std::string>& value :
         std::vector<std::optional<std::string>>{std::nullopt, std::string(), std::string("relative/data")}) {
        // SCOPED_TRACE labels a failure with the value being tried.
        SCOPED_TRACE(value ? "'" + *value + "'" : "unset");
        TEnvGuard dataGuard("XDG_DATA_HOME", value);
        // In each of the three cases the result is HOME/.local/share.
        EXPECT_EQ(Platform::UserDataFolder(), fs::path(home) / ".local" / "share");
    }
}

TEST(PlatformFolders, RuntimeFolderFallsBackToTheTempFolder) {
    const std::string temp = NewTempDir();
    TEnvGuard tempGuard("TMPDIR", temp);
    for (const std::optional<std::string>& value : std::vector<std::optional<std::string>>{std::nullopt, ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        TEnvGuard runtimeGuard("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(Platform::RuntimeFolder(), fs::path(temp));
    }
}

// ---------------------------------------------------------------- Named lock

TEST(PlatformNamedLock, SecondHolderOfTheSameNameIsRefused) {
    Platform::TNamedLock first;
    Platform::TNamedLock second;
    // The same name is refused to a second object even within one process, and the failed attempt
    // leaves the first holder undisturbed.
    ASSERT_EQ(first.Create("Pagora_Test_Same"), Platform::TLockResult::Acquired);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(second.Create("Pagora_Test_Same"), Platform::TLockResult::AlreadyExists);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(first.IsHeld());

    // The lock is a file named after the lock plus ".lock", inside XDG_RUNTIME_DIR.
    const fs::path file = fs::path(Env("XDG_RUNTIME_DIR")) / "Pagora_Test_Same.lock";
    ASSERT_TRUE(fs::exists(file));
    // Masking with perms::all keeps only the permission bits, which must be exactly owner read and
    // write.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PlatformNamedLock, IsFreeAgainAfterCloseOrDestruction) {
    Platform::TNamedLock first;
    ASSERT_EQ(first.Create("Pagora_Test_Release"), Platform::TLockResult::Acquired);
    // After Close the name can be taken again. third succeeds only after second has left its
    // block, which shows that the destructor releases the lock as well.
    first.Close();
    EXPECT_FALSE(first.IsHeld());
    {
        Platform::TNamedLock second;
        EXPECT_EQ(second.Create("Pagora_Test_Release"), Platform::TLockResult::Acquired);
        EXPECT_TRUE(second.IsHeld());
    }
    Platform::TNamedLock third;
    EXPECT_EQ(third.Create("Pagora_Test_Release"), Platform::TLockResult::Acquired);
    // Closing twice is harmless.
    third.Close();
    third.Close();
    EXPECT_FALSE(third.IsHeld());
}

TEST(PlatformNamedLock, DifferentNamesAreIndependent) {
    Platform::TNamedLock a;
    Platform::TNamedLock b;
    EXPECT_EQ(a.Create("Pagora_Test_A"), Platform::TLockResult::Acquired);
    EXPECT_EQ(b.Create("Pagora_Test_B"), Platform::TLockResult::Acquired);
    EXPECT_TRUE(a.IsHeld());
    EXPECT_TRUE(b.IsHeld());
}

TEST(PlatformNamedLock, FailsWhereNoLockFileCanBeMade) {
    // The path is a regular file, so nothing can be created beneath it, and Create reports Failed
    // rather than AlreadyExists.
    const std::string notAFolder = NewTempDir() + "/plain-file";
    TestUtils::WriteAll(QString::fromStdString(notAFolder), "x");
    TEnvGuard runtimeGuard("XDG_RUNTIME_DIR", notAFolder);
    Platform::TNamedLock lock;
    EXPECT_EQ(lock.Create("Pagora_Test_Nowhere"), Platform::TLockResult::Failed);
    EXPECT_FALSE(lock.IsHeld());
}

TEST(PlatformNamedLock, RefusesNamesThatAreNotAFileName) {
    // Each name is empty, a dot entry or contains a slash, so none is a single plain file name
    // inside the lock folder.
    for (const std::string name : {"", ".", "..", "a/b", "../escape"}) {
        SCOPED_TRACE("'" + name + "'");
        Platform::TNamedLock lock;
        EXPECT_EQ(lock.Create(name), Platform::TLockResult::Failed);
        EXPECT_FALSE(lock.IsHeld());
    }
}

// With XDG_RUNTIME_DIR unset, the lock file goes into TMPDIR and its name gains a dash and the
// numeric user id before ".lock". A second Create still sees the name as held.
TEST(PlatformNamedLock, WithoutRuntimeFolderTheFileInTempCarriesTheUserId) {
    const std::string temp = NewTempDir();
    TEnvGuard tempGuard("TMPDIR", temp);
    TEnvGuard runtimeGuard("XDG_RUNTIME_DIR", std::nullopt);
    Platform::TNamedLock first;
    Platform::TNamedLock second;
    ASSERT_EQ(first.Create("Pagora_Test_Temp"), Platform::TLockResult::Acquired);
    EXPECT_TRUE(fs::exists(fs::path(temp) / ("Pagora_Test_Temp-" + std::to_string(::getuid()) + ".lock")));
    EXPECT_EQ(second.Create("Pagora_Test_Temp"), Platform::TLockResult::AlreadyExists);
}

// ---------------------------------------------------------------- Shell

TEST(PlatformShell, JoinParameters) {
    struct TCase {
        std::vector<std::string> Parameters;
        std::string Joined;
    };
    // Only a parameter containing a space is wrapped in double quotes. A tab does not cause
    // quoting, and an empty list joins to an empty string.
    const std::vector<TCase> cases{
        {{}, ""},
        {{"/SILENT"}, "/SILENT"},
        {{"/SILENT", "/tmp/a b/x"}, "/SILENT \"/tmp/a b/x\""},
        {{"a", "b", "c"}, "a b c"},
        {{"two  blanks"}, "\"two  blanks\""},
        {{"tab\there"}, "tab\there"},
        {{"Prototyp Übersicht", "x"}, "\"Prototyp Übersicht\" x"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Platform::JoinParameters(c.Parameters), c.Joined);
}

TEST(PlatformShell, StartProgramPassesEachParameterAsOneArgument) {
    // The folder name holds a blank, so the script path and one parameter both contain spaces and
    // must each reach the script whole.
    const std::string dir = NewTempDir() + "/with blank";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    const std::string output = dir + "/arguments.txt";
    const std::string script = dir + "/record args.sh";
    WriteScript(script, ArgumentRecorder(output));

    const std::vector<std::string> parameters{"/SILENT", dir + "/x y"};
    ASSERT_TRUE(Platform::StartProgram(script, parameters, false));
    ASSERT_TRUE(WaitForFile(output));
    // One recorded line per argument, in order, shows that "/x y" arrived as a single argument.
    EXPECT_EQ(ReadLines(output), parameters);
}

TEST(PlatformShell, StartProgramReportsAProgramThatDoesNotExist) {
    // A path inside a fresh folder, where no file was created, gives false.
    EXPECT_FALSE(Platform::StartProgram(NewTempDir() + "/missing-program", {"/SILENT"}, true));
}

TEST(PlatformShell, OpenAddressHandsTheAddressToTheDesktopOpener) {
    // A stand-in opener earlier on PATH records what it was given.
    const std::string bin = NewTempDir();
    const std::string output = bin + "/opened.txt";
    // Both xdg-open and open are provided, so the recording works whichever opener name is looked
    // up.
    WriteScript(bin + "/xdg-open", ArgumentRecorder(output));
    WriteScript(bin + "/open", ArgumentRecorder(output));
    // Prepending the folder makes these scripts win the PATH lookup over any installed opener.
    TEnvGuard pathGuard("PATH", bin + ":" + Env("PATH"));

    // The address contains a blank, '?' and '&', so it must reach the opener as one argument with
    // none of them interpreted by a shell.
    const std::string address = "http://127.0.0.1:37800/app list?id=7&name=a b";
    ASSERT_TRUE(Platform::OpenAddress(address, true));
    ASSERT_TRUE(WaitForFile(output));
    EXPECT_EQ(ReadLines(output), std::vector<std::string>{address});
}

// ---------------------------------------------------------------- Console

TEST(PlatformConsole, DeliversMergedLinesAndTheExitCode) {
    struct TCase {
        std::string CommandLine;
        std::vector<std::string> Lines;
        int ExitCode;
    };
    // stdout and stderr arrive merged in the order written. CR LF and a lone trailing CR each end
    // a line, and a blank line in the middle is kept. A last line without a newline is still
    // delivered, and the command's exit code is passed through.
    const std::vector<TCase> cases{
        {"printf 'a\\nb\\n'; echo c 1>&2; printf d", {"a", "b", "c", "d"}, 0},
        {"printf 'one\\r\\ntwo\\r\\n'", {"one", "two"}, 0},
        {"printf 'x\\n\\ny\\r'", {"x", "", "y"}, 0},
        {"echo out; exit 3", {"out"}, 3},
        {"exit 0", {}, 0},
        {"printf 'Übersicht – 原型\\n'", {"Übersicht – 原型"}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.CommandLine);
        const TCommandResult result = RunCommand(c.CommandLine);
        EXPECT_EQ(result.ExitCode, c.ExitCode);
        EXPECT_EQ(result.Lines, c.Lines);
    }
}

TEST(PlatformConsole, LongOutputArrivesComplete) {
    // 20000 lines is far more than a pipe buffer holds, so output has to be read while the command
    // runs for all of it to arrive.
    const TCommandResult result = RunCommand("i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done");
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_EQ(result.Lines.size(), 20000u);
    EXPECT_EQ(result.Lines.front(), "line 0");
    EXPECT_EQ(result.Lines.back(), "line 19999");
}

TEST(PlatformConsole, DeliversLinesWhileTheCommandStillRuns) {
    // The command goes on only after the test has seen its first line; were
    // lines delivered only at the end it would give up and say so.
    const std::string signal = NewTempDir() + "/seen";
    // The loop checks for the signal file every 10 ms. After 6000 rounds, about a minute, it
    // prints gave-up and exits with 1.
    const std::string command = "echo first; i=0; while [ ! -e '" + signal +
                                "' ]; do i=$((i+1)); if [ $i -gt 6000 ]; then echo gave-up; exit 1; fi; "
                                "sleep 0.01; done; echo second";
    std::vector<std::string> lines;
    const int exitCode = Platform::RunConsoleCommand(command, [&](const std::string& line) {
        lines.push_back(line);
        if (line == "first")
            TestUtils::WriteAll(QString::fromStdString(signal), "");
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

TEST(PlatformConsole, DoesNotWaitForInput) {
    // cat reads standard input until it ends, so "done" appears only if the command is given no
    // input that stays open.
    const TCommandResult result = RunCommand("cat; echo done");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Lines, std::vector<std::string>{"done"});
}

TEST(PlatformConsole, ReportsACommandKilledByASignal) {
    const TCommandResult result = RunCommand("echo before; kill -9 $$");
    // A command killed by signal 9 reports 128 plus the signal number, the convention shells use,
    // and output written before the kill is still delivered.
    EXPECT_EQ(result.ExitCode, 128 + 9);
    EXPECT_EQ(result.Lines, std::vector<std::string>{"before"});
}

TEST(PlatformConsole, RunsOnSeveralThreadsAtOnce) {
    constexpr int Threads = 8;
    std::vector<TCommandResult> results(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([i, &results] {
            // Each thread's command prints and exits with its own index, so output or exit codes
            // crossed between threads show up as mismatches below.
            results[i] = RunCommand("echo start " + std::to_string(i) + "; echo end " + std::to_string(i) + "; exit " +
                                    std::to_string(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(results[i].ExitCode, i);
        EXPECT_EQ(results[i].Lines,
                  (std::vector<std::string>{"start " + std::to_string(i), "end " + std::to_string(i)}));
    }
}

TEST(PlatformConsole, LineSplitterJoinsPiecesAcrossFeeds) {
    Platform::TLineSplitter splitter;
    std::vector<std::string> lines;
    const auto collect = [&](const std::string& line) { lines.push_back(line); };
    // The pieces split "abc" and a CR LF pair across feeds. The empty piece changes nothing, and
    // "\n\n" ends "d" and then yields one empty line.
    for (const char* piece : {"ab", "c\r", "\nd", "", "\n\n", "e\r"})
        splitter.Feed(piece, collect);
    // "e\r" is still held after the feeds, because a following feed could start with LF. Finish
    // flushes it, and a second Finish adds nothing.
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", ""}));
    splitter.Finish(collect);
    splitter.Finish(collect);
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", "", "e"}));

    // Lines that end in CR CR LF (found by fuzzing the discovery's output).
    lines.clear();
    // CR CR LF counts as one line end, not an extra empty line, and a trailing CR CR is dropped at
    // Finish.
    splitter.Feed("1107\r\r\nname\r\r", collect);
    splitter.Finish(collect);
    EXPECT_EQ(lines, (std::vector<std::string>{"1107", "name"}));
}

// ---------------------------------------------------------------- Port -> process

TEST(PlatformPortProcess, FindsThisProcessListeningOnIPv4) {
    TSocket listener(AF_INET);
    ASSERT_TRUE(listener.Valid());
    const uint16_t port = listener.BindLoopback(AF_INET);
    ASSERT_NE(port, 0);
    // Only after listen does the socket count as a listener; the NoListenerNoProcess test checks
    // the bound-only case.
    ASSERT_EQ(::listen(listener.Fd(), 4), 0);
    EXPECT_EQ(Platform::ListeningProcessId(port), std::optional<int64_t>(::getpid()));

    // A connection on the same port does not confuse the lookup.
    TSocket client(AF_INET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The connection adds an established socket on the same port, plus the client's own ephemeral
    // port, and neither may be taken for the listener.
    ASSERT_EQ(::connect(client.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(Platform::ListeningProcessId(port), std::optional<int64_t>(::getpid()));
    EXPECT_EQ(Platform::ListeningProcessId(client.Port()), std::nullopt);
}

TEST(PlatformPortProcess, FindsThisProcessListeningOnIPv6) {
    TSocket listener(AF_INET6);
    // The test is skipped rather than failed on hosts without IPv6 or without a ::1 address.
    if (!listener.Valid())
        GTEST_SKIP() << "IPv6 is not available here";
    const uint16_t port = listener.BindLoopback(AF_INET6);
    if (port == 0)
        GTEST_SKIP() << "cannot bind ::1 here";
    ASSERT_EQ(::listen(listener.Fd(), 4), 0);
    EXPECT_EQ(Platform::ListeningProcessId(port), std::optional<int64_t>(::getpid()));
}

TEST(PlatformPortProcess, ToldWhetherAProcessRuns) {
    EXPECT_EQ(Platform::CurrentProcessId(), int64_t(::getpid()));
    EXPECT_TRUE(Platform::ProcessIsRunning(Platform::CurrentProcessId()));
    // The child leaves at once through _exit, so it runs none of the parent's cleanup. Once
    // waitpid has reaped it, its pid no longer names a running process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(Platform::ProcessIsRunning(child)) << "ended and reaped";
    // 0 and -1 are not ids of single processes and must read as not running.
    EXPECT_FALSE(Platform::ProcessIsRunning(0));
    EXPECT_FALSE(Platform::ProcessIsRunning(-1));
}

TEST(PlatformPortProcess, NoListenerNoProcess) {
    // Bound but not listening.
    TSocket bound(AF_INET);
    const uint16_t boundPort = bound.BindLoopback(AF_INET);
    ASSERT_NE(boundPort, 0);
    EXPECT_EQ(Platform::ListeningProcessId(boundPort), std::nullopt);

    // A port that was free a moment ago.
    bound.Close();
    EXPECT_EQ(Platform::ListeningProcessId(boundPort), std::nullopt);
}

TEST(PlatformPortProcess, ReadsNetstatLines) {
    struct TCase {
        std::string Line;
        uint16_t Port;
        std::optional<int64_t> Pid;
    };
    // The port must be the whole port of the local address, not part of a longer number and not
    // found in the foreign address or pid column. The state must be exactly LISTENING, followed by
    // spaces and a pid. A tab before the pid gives nothing, while a trailing CR is tolerated.
    const std::vector<TCase> cases{
        {"  TCP    127.0.0.1:32767        0.0.0.0:0              LISTENING       4242", 32767, 4242},
        {"  TCP    0.0.0.0:32768          0.0.0.0:0              LISTENING       17", 32768, 17},
        {"  TCP    [::1]:32767            [::]:0                 LISTENING       77", 32767, 77},
        {"  TCP    127.0.0.1:32767        0.0.0.0:0              LISTENING       4242\r", 32767, 4242},
        // The digits only elsewhere in the line.
        {"  TCP    127.0.0.1:327670       0.0.0.0:0              LISTENING       4242", 32767, std::nullopt},
        {"  TCP    127.0.0.1:132767       0.0.0.0:0              LISTENING       4242", 32767, std::nullopt},
        {"  TCP    127.0.0.1:5000         127.0.0.1:32767        LISTENING       12", 32767, std::nullopt},
        {"  TCP    0.0.0.0:5000           0.0.0.0:0              LISTENING       32767", 32767, std::nullopt},
        // Not a listener, or no process id.
        {"  TCP    127.0.0.1:32767        127.0.0.1:50000        ESTABLISHED     4242", 32767, std::nullopt},
        {"  TCP    127.0.0.1:32767        0.0.0.0:0              LISTENING", 32767, std::nullopt},
        {"  TCP    127.0.0.1:32767        0.0.0.0:0              LISTENING\t4242", 32767, std::nullopt},
        // The state word once more before the one with the process id.
        {"  TCP    127.0.0.1:32767        LISTENINGX LISTENING, LISTENING   55", 32767, 55},
        {"", 32767, std::nullopt},
        {"FINDSTR: Cannot open 32767", 32767, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(Platform::ListeningPidFromNetstatLine(c.Line, c.Port), c.Pid);
    }
}

namespace {

std::string FileText(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    // A file that cannot be opened reads as an empty string, so a missing target and an empty one
    // look the same here.
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.data(), qint64(text.size()));
}

} // namespace

TEST(PlatformFiles, RenameOverMovesOverTheTargetOrSaysWhyNot) {
    const std::filesystem::path folder = NewTempDir();
    const std::filesystem::path target = folder / "Grüße.dat";
    // The second content is longer, so a leftover tail of the first would show in the comparison.
    // The target name has non-ASCII letters.
    for (const std::string content : {"first", "second, longer than the first"}) {
        WriteText(folder / "part", content);
        // RenameOver returns an empty string on success and the system's error text otherwise, and
        // the source is gone afterwards.
        EXPECT_EQ(Platform::RenameOver(folder / "part", target), "");
        EXPECT_EQ(FileText(target), content);
        EXPECT_FALSE(std::filesystem::exists(folder / "part"));
    }
    // A missing source leaves the target's earlier content as it was.
    EXPECT_EQ(Platform::RenameOver(folder / "missing", target), "No such file or directory");
    EXPECT_EQ(FileText(target), "second, longer than the first");
}
