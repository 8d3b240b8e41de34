// The Windows side of the platform layer, run under Wine. What Wine cannot
// run as Windows does (PowerShell, which the port lookup calls) is tested on
// the command's output lines instead.
// winsock2.h must come before windows.h.
#include <winsock2.h>

#include "WinTestChild.h"

#include "Platform/Console.h"
#include "Platform/FileSync.h"
#include "Platform/Folders.h"
#include "Platform/NamedLock.h"
#include "Platform/PortProcess.h"
#include "Platform/Shell.h"
#include "Platform/WinText.h"
#include "Platform/WindowTitle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Non-ASCII text in literals is UTF-8 by the compiler's default.
const std::string Umlauts = "Grüße";
const std::string Chinese = "中文";
const std::string Emoji = "\xF0\x9F\x98\x80"; // outside the BMP: a surrogate pair in UTF-16

fs::path Utf8Path(const std::string& text) {
    return fs::path(Platform::Utf8ToWide(text));
}

std::string PathUtf8(const fs::path& path) {
    return Platform::WideToUtf8(path.wstring());
}

// A fresh folder for one test, inside the (Wine prefix's) temporary folder,
// its name with a blank and non-ASCII letters.
class TWinTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        FFolder = fs::temp_directory_path() / Utf8Path(std::string("pagora win ") + Umlauts + " " + Chinese) /
                  (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
    const fs::path& Folder() const { return FFolder; }

private:
    fs::path FFolder;
};

// Suites of tests that each need a folder of their own.
using WinConsoleFiles = TWinTest;
using WinShell = TWinTest;
using WinFileSync = TWinTest;

// --- Text conversions -------------------------------------------------------

TEST(WinText, Utf8AndUtf16RoundTrip) {
    for (const std::string& text : {std::string(), std::string("plain"), Umlauts, Chinese, Emoji,
                                    std::string("C:\\Users\\") + Umlauts + "\\" + Chinese + Emoji + ".txt"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Platform::WideToUtf8(Platform::Utf8ToWide(text)), text);
    }
    EXPECT_EQ(Platform::Utf8ToWide(Umlauts), L"Gr\u00FC\u00DFe");
    EXPECT_EQ(Platform::Utf8ToWide(Emoji), std::wstring(L"\xD83D\xDE00"));
}

TEST(WinText, BrokenUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(Platform::Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
}

TEST(WinText, OemTextOfConsoleProgramsBecomesUtf8) {
    // The OEM code page's bytes for "ü", whichever code page that is here.
    const std::wstring wide = L"\u00FC";
    char oem[8] = {};
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), 1, oem, sizeof(oem), nullptr, &lossy);
    ASSERT_GT(length, 0);
    if (lossy)
        GTEST_SKIP() << "the OEM code page " << GetOEMCP() << " has no u-umlaut";
    EXPECT_EQ(Platform::OemToUtf8(std::string(oem, length)), "ü");
    EXPECT_EQ(Platform::OemToUtf8("netstat -ano"), "netstat -ano");
}

// --- Folders ----------------------------------------------------------------

TEST(WinFolders, UserDataFolderIsTheRoamingApplicationDataFolder) {
    const fs::path folder = Platform::UserDataFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute()) << PathUtf8(folder);
    EXPECT_TRUE(fs::is_directory(folder)) << PathUtf8(folder);
    EXPECT_EQ(folder.filename(), L"Roaming");
    EXPECT_EQ(folder.parent_path().filename(), L"AppData");
}

TEST(WinFolders, DocumentsFolderExists) {
    const fs::path folder = Platform::DocumentsFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute()) << PathUtf8(folder);
    EXPECT_TRUE(fs::is_directory(folder)) << PathUtf8(folder);
}

TEST(WinFolders, TempFolderFollowsTmpAsTheSystemReportsIt) {
    wchar_t saved[MAX_PATH + 1] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    const std::wstring folder = L"C:\\pagora " + Platform::Utf8ToWide(Umlauts + Chinese);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", folder.c_str()));

    const fs::path temp = Platform::TempFolder();

    SetEnvironmentVariableW(L"TMP", savedLength > 0 ? saved : nullptr);
    EXPECT_EQ(temp.wstring(), folder + L"\\"); // with the trailing separator, as reported
}

TEST(WinFolders, NoRuntimeFolderAndBackslashSeparator) {
    EXPECT_TRUE(Platform::RuntimeFolder().empty());
    EXPECT_STREQ(Platform::PathSeparator(), "\\");
}

// --- Named lock: the single-instance mutex ----------------------------------

class WinNamedLock : public TWinTest {
protected:
    // The lock's name carries the test's name, so that tests do not meet.
    std::string LockName() const {
        return "Pagora_Test_" + Umlauts + Chinese + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // A child process that creates the lock and holds it until released.
    std::unique_ptr<WinTest::TChild> StartHolder(const std::string& tag) {
        return std::make_unique<WinTest::TChild>(std::vector<std::wstring>{
            WinTest::HoldLockMode, Platform::Utf8ToWide(LockName()), Report(tag).wstring(), Release(tag).wstring()});
    }
    std::string HolderResult(const std::string& tag) {
        if (!WinTest::WaitForFile(Report(tag)))
            return "no report";
        return WinTest::ReadWholeFile(Report(tag)).value_or("unreadable");
    }
    void ReleaseHolder(const std::string& tag) { WinTest::WriteFileAtOnce(Release(tag), "go"); }

private:
    fs::path Report(const std::string& tag) const { return Folder() / (tag + ".result"); }
    fs::path Release(const std::string& tag) const { return Folder() / (tag + ".release"); }
};

TEST_F(WinNamedLock, ASecondInstanceInAnotherProcessSeesItTaken) {
    auto first = StartHolder("first");
    ASSERT_TRUE(first->Started());
    ASSERT_EQ(HolderResult("first"), "Acquired");

    auto second = StartHolder("second");
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(HolderResult("second"), "AlreadyExists");
    Platform::TNamedLock here;
    EXPECT_EQ(here.Create(LockName()), Platform::TLockResult::AlreadyExists);
    EXPECT_FALSE(here.IsHeld());
    here.Close();

    ReleaseHolder("second");
    ReleaseHolder("first");
    EXPECT_EQ(second->Wait(), 0u);
    EXPECT_EQ(first->Wait(), 0u);
    EXPECT_EQ(here.Create(LockName()), Platform::TLockResult::Acquired);
    EXPECT_TRUE(here.IsHeld());
}

TEST_F(WinNamedLock, IsReleasedWhenTheHolderIsKilled) {
    auto holder = StartHolder("killed");
    ASSERT_EQ(HolderResult("killed"), "Acquired");
    holder->Kill();

    Platform::TNamedLock here;
    EXPECT_EQ(here.Create(LockName()), Platform::TLockResult::Acquired);
}

TEST_F(WinNamedLock, InOneProcessEveryOpenHandleKeepsTheNameTaken) {
    Platform::TNamedLock first;
    Platform::TNamedLock second;
    ASSERT_EQ(first.Create(LockName()), Platform::TLockResult::Acquired);
    EXPECT_EQ(second.Create(LockName()), Platform::TLockResult::AlreadyExists);
    first.Close();
    // The refused creator still holds a handle of the mutex.
    Platform::TNamedLock third;
    EXPECT_EQ(third.Create(LockName()), Platform::TLockResult::AlreadyExists);
    second.Close();
    third.Close();
    EXPECT_EQ(first.Create(LockName()), Platform::TLockResult::Acquired);
}

TEST_F(WinNamedLock, FailsForNamesTheSystemRefuses) {
    Platform::TNamedLock lock;
    EXPECT_EQ(lock.Create(""), Platform::TLockResult::Failed);
    EXPECT_EQ(lock.Create("No\\Such\\Namespace"), Platform::TLockResult::Failed);
    EXPECT_FALSE(lock.IsHeld());
}

// --- Console commands --------------------------------------------------------

std::vector<std::string> RunLines(const std::string& command, int* exitCode = nullptr) {
    std::vector<std::string> lines;
    const int code = Platform::RunConsoleCommand(command, [&](const std::string& line) { lines.push_back(line); });
    if (exitCode)
        *exitCode = code;
    return lines;
}

TEST(WinConsole, DeliversMergedOutputLinesAndTheExitCode) {
    int code = 0;
    const auto lines = RunLines("cmd.exe /c \"echo first&echo second>&2&echo third&exit /b 3\"", &code);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(code, 3);
}

TEST(WinConsole, LongOutputArrivesCompleteWithoutCarriageReturns) {
    const auto lines = RunLines("cmd.exe /c \"for /L %i in (1,1,3000) do @echo line %i\"");
    ASSERT_EQ(lines.size(), 3000u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 3000");
    for (const std::string& line : lines)
        ASSERT_EQ(line.find('\r'), std::string::npos) << line;
}

TEST(WinConsole, ACommandThatCannotStartReportsMinusOne) {
    int code = 0;
    EXPECT_TRUE(RunLines("pagora-no-such-program.exe --version", &code).empty());
    EXPECT_EQ(code, -1);
}

TEST(WinConsole, DoesNotWaitForInput) {
    int code = 0;
    const auto lines = RunLines("cmd.exe /c \"set /p answer=&echo done\"", &code);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "done");
}

TEST_F(WinConsoleFiles, OutputWithNonAsciiNamesArrivesAsUtf8) {
    // Console programs write in the OEM code page: names it can show come
    // back as they are.
    const std::string name = Umlauts + " e\xC3\xA9.txt"; // "Grüße eé.txt"
    std::ofstream(Folder() / Utf8Path(name)) << "x";
    int code = -1;
    const auto lines = RunLines("cmd.exe /c dir /b \"" + PathUtf8(Folder()) + "\"", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lines, std::vector<std::string>{name});
}

TEST(WinConsole, RunsOnSeveralThreadsAtOnce) {
    // Each child inherits only its own pipe: a command ends with its own
    // output even while others still run.
    constexpr int Threads = 4;
    std::vector<std::vector<std::string>> results(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t, &results] {
            results[t] = RunLines("cmd.exe /c \"for /L %i in (1,1,200) do @echo " + std::to_string(t) + " %i\"");
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(results[t].size(), 200u) << "thread " << t;
        EXPECT_EQ(results[t].back(), std::to_string(t) + " 200");
    }
}

// --- Starting programs --------------------------------------------------------

TEST_F(WinShell, StartProgramPassesItsParameters) {
    // A copy of this program in a folder whose name has blanks and non-ASCII
    // letters, started with parameters of the same kind.
    const fs::path program = Folder() / Utf8Path("child " + Chinese) / "child test.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(WinTest::SelfPath(), program);
    const fs::path output = Folder() / Utf8Path("arguments " + Umlauts + ".txt");
    const std::vector<std::string> parameters{"plain", "two words", Umlauts, Chinese + Emoji};

    std::vector<std::string> all{PathUtf8(WinTest::WriteArgsMode), PathUtf8(output)};
    all.insert(all.end(), parameters.begin(), parameters.end());
    ASSERT_TRUE(Platform::StartProgram(PathUtf8(program), all, false));

    ASSERT_TRUE(WinTest::WaitForFile(output));
    std::string expected;
    for (const std::string& parameter : parameters)
        expected += parameter + "\n";
    EXPECT_EQ(WinTest::ReadWholeFile(output), expected);
}

TEST_F(WinShell, StartProgramReportsAProgramThatDoesNotExist) {
    EXPECT_FALSE(Platform::StartProgram(PathUtf8(Folder() / "missing.exe"), {"/S"}, false));
}

TEST_F(WinShell, OpenAddressReportsAFileThatDoesNotExist) {
    EXPECT_FALSE(Platform::OpenAddress(PathUtf8(Folder() / "missing.pagora-test"), false));
}

// --- Processes and ports ----------------------------------------------------

TEST(WinPortProcess, ToldWhetherAProcessRuns) {
    EXPECT_EQ(Platform::CurrentProcessId(), int64_t(GetCurrentProcessId()));
    EXPECT_TRUE(Platform::ProcessIsRunning(Platform::CurrentProcessId()));
    EXPECT_FALSE(Platform::ProcessIsRunning(0));
    EXPECT_FALSE(Platform::ProcessIsRunning(-1));

    WinTest::TChild child({L"--write-args"}); // too few parameters: ends at once
    ASSERT_TRUE(child.Started());
    const int64_t pid = child.Id();
    ASSERT_TRUE(child.Wait().has_value());
    // The handle keeps the id reserved, so it cannot have been given to
    // another process yet.
    EXPECT_FALSE(Platform::ProcessIsRunning(pid));
}

// Wine's ntdll exports its version; Windows' does not.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A socket of this process that listens on a free loopback port.
class TListener {
public:
    TListener() {
        WSADATA data;
        FStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (FSocket == INVALID_SOCKET || bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(FSocket, 1) != 0 || getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
    }
    ~TListener() {
        if (FSocket != INVALID_SOCKET)
            closesocket(FSocket);
        if (FStarted)
            WSACleanup();
    }
    uint16_t Port() const { return FPort; }

private:
    bool FStarted = false;
    SOCKET FSocket = INVALID_SOCKET;
    uint16_t FPort = 0;
};

TEST(WinPortProcess, FindsTheProcessListeningOnAPort) {
    TListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::optional<int64_t> pid = Platform::ListeningProcessId(listener.Port());
    if (RunningUnderWine()) {
        // Wine's PowerShell is a stub that prints nothing (and its netstat
        // lists no sockets): the lookup ends and finds no one.
        EXPECT_EQ(pid, std::nullopt);
        return;
    }
    EXPECT_EQ(pid, Platform::CurrentProcessId());
}

TEST(WinPortProcess, ReadsTheLinesOfTheListingCommand) {
    // Lines as the port lookup's command prints them on Windows.
    struct TCase {
        std::string line;
        uint16_t port;
        std::optional<int64_t> pid;
    };
    const TCase cases[] = {
        {"  TCP    127.0.0.1:32767        0.0.0.0:0              LISTENING       4242", 32767, 4242},
        {"  TCP    0.0.0.0:32776          0.0.0.0:0              LISTENING       17", 32776, 17},
        {"  TCP    [::]:32767             [::]:0                 LISTENING       9120", 32767, 9120},
        {"  TCP    [::1]:32767            [::]:0                 LISTENING       77\r", 32767, 77},
        {"  TCP    127.0.0.1:32767        127.0.0.1:50211        ESTABLISHED     4242", 32767, std::nullopt},
        {"  TCP    127.0.0.1:50211        127.0.0.1:32767        LISTENING       12", 32767, std::nullopt},
        {"  TCP    127.0.0.1:327670       0.0.0.0:0              LISTENING       4242", 32767, std::nullopt},
        {"  TCP    0.0.0.0:5000           0.0.0.0:0              LISTENING       32767", 32767, std::nullopt},
        {"", 32767, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Platform::ListeningPidFromNetstatLine(c.line, c.port), c.pid);
    }
}

// --- Files ------------------------------------------------------------------

TEST_F(WinFileSync, SyncFileToDiskReachesFilesWithNonAsciiNames) {
    const fs::path file = Folder() / Utf8Path(Chinese + Emoji + ".dat");
    std::ofstream(file, std::ios::binary) << "data";
    EXPECT_TRUE(Platform::SyncFileToDisk(file));
    EXPECT_FALSE(Platform::SyncFileToDisk(Folder() / "missing.dat"));
}

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How every file of the program is saved: written beside the target, then
// moved over it.
TEST_F(WinFileSync, RenameOverMovesOverAnExistingFileOrNone) {
    const fs::path target = Folder() / Utf8Path("Pagora " + Umlauts + ".dat");
    for (const std::string content : {"first", "second, longer than the first"}) {
        SCOPED_TRACE(content);
        const fs::path part = Folder() / Utf8Path("Pagora " + Umlauts + ".dat.part-1-" + Chinese);
        std::ofstream(part, std::ios::binary) << content;
        ASSERT_TRUE(Platform::SyncFileToDisk(part));
        EXPECT_EQ(Platform::RenameOver(part, target), "");
        EXPECT_EQ(FileText(target), content);
        EXPECT_FALSE(fs::exists(part));
    }
}

TEST_F(WinFileSync, RenameOverSaysWhyItFailed) {
    const fs::path target = Folder() / "kept.dat";
    std::ofstream(target, std::ios::binary) << "kept";
    EXPECT_NE(Platform::RenameOver(Folder() / "missing.dat", target), "");
    EXPECT_EQ(FileText(target), "kept");
    // A destination open without delete sharing cannot be replaced; it stays whole.
    const fs::path part = Folder() / "new.dat";
    std::ofstream(part, std::ios::binary) << "new";
    const HANDLE open = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_NE(Platform::RenameOver(part, target), "");
    CloseHandle(open);
    EXPECT_EQ(FileText(target), "kept");
    EXPECT_EQ(Platform::RenameOver(part, target), "");
    EXPECT_EQ(FileText(target), "new");
}

} // namespace
