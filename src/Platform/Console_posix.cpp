#include "Platform/Console.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

// The command is started with posix_spawn rather than QProcess: QProcess
// starts children with a vfork-style clone, which the thread sanitizer takes
// for a fork of the whole multi-threaded process; commands run on worker
// threads, so the sanitized builds would stop at the next new thread.

namespace {

class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

class TSpawnSetup {
public:
    TSpawnSetup() {
        FActionsReady = posix_spawn_file_actions_init(&FActions) == 0;
        FAttributesReady = posix_spawnattr_init(&FAttributes) == 0;
    }
    ~TSpawnSetup() {
        if (FActionsReady)
            posix_spawn_file_actions_destroy(&FActions);
        if (FAttributesReady)
            posix_spawnattr_destroy(&FAttributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    // stdin from /dev/null, stdout and stderr both into `output`; default
    // signal handling and an empty signal mask whatever this process uses.
    bool Prepare(int output) {
        if (!FActionsReady || !FAttributesReady)
            return false;
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        sigaddset(&defaults, SIGTERM);
        return posix_spawn_file_actions_addopen(&FActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&FActions, output, STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_adddup2(&FActions, output, STDERR_FILENO) == 0 &&
               posix_spawnattr_setsigmask(&FAttributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&FAttributes, &defaults) == 0 &&
               posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &FActions; }
    const posix_spawnattr_t* Attributes() const { return &FAttributes; }

private:
    posix_spawn_file_actions_t FActions{};
    posix_spawnattr_t FAttributes{};
    bool FActionsReady = false;
    bool FAttributesReady = false;
};

// Reaps the child when the reading ends, also when onLine throws: closing the
// read end first lets a child that still writes end on SIGPIPE.
class TChild {
public:
    TChild(pid_t pid, TFd& output) : FPid(pid), FOutput(output) {}
    ~TChild() {
        if (FPid > 0) {
            FOutput.Close();
            Wait();
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    int Wait() {
        int status = 0;
        pid_t reaped = -1;
        do
            reaped = ::waitpid(FPid, &status, 0);
        while (reaped < 0 && errno == EINTR);
        FPid = -1;
        if (reaped < 0)
            return -1;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status); // as the shell reports it
        return -1;
    }

private:
    pid_t FPid;
    TFd& FOutput;
};

} // namespace

int RunConsoleCommand(const std::string& commandLine, const std::function<void(const std::string& line)>& onLine) {
    int ends[2];
    // Close-on-exec from the start, so that a command started at the same
    // time on another thread does not inherit this pipe and keep it open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    TFd output(ends[0]);
    TFd childOutput(ends[1]);

    TSpawnSetup setup;
    if (!setup.Prepare(childOutput.Get()))
        return -1;
    std::string shell = "/bin/sh";
    std::string option = "-c";
    std::string command = commandLine;
    char* arguments[] = {shell.data(), option.data(), command.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, shell.c_str(), setup.Actions(), setup.Attributes(), arguments, environ) != 0)
        return -1;
    TChild child(pid, output);
    childOutput.Close();

    // Lines are handed on as they arrive. The output ends when the command
    // and everything it started that still holds the output have ended.
    TLineSplitter splitter;
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::read(output.Get(), buffer, sizeof(buffer));
        if (received > 0)
            splitter.Feed(std::string_view(buffer, static_cast<std::size_t>(received)), onLine);
        else if (received == 0 || errno != EINTR)
            break;
    }
    splitter.Finish(onLine);
    output.Close();
    return child.Wait();
}

} // namespace Platform
