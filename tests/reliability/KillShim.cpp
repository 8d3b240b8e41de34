// Preloaded into a program under test (LD_PRELOAD): counts the operations
// that change files and kills the process with SIGKILL just before the
// operation numbered PAGORA_KILL_AT, so a test can stop a program at an exact
// point of its writing and committing. Counted: writes to regular files
// (write, pwrite, writev, fwrite), renames, deletions, truncations and syncs.
// Writes to pipes, sockets and terminals are not counted. With
// PAGORA_OPERATION_COUNT_FILE set, the number of counted operations is
// written to that file when the process exits normally. With
// PAGORA_LISTING_FILE set, the path of every folder the process opens to
// list it is appended to that file, one a line.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<long> Counted{0};

long KillAt() {
    static const long at = [] {
        const char* text = std::getenv("PAGORA_KILL_AT");
        return text ? std::atol(text) : 0L;
    }();
    return at;
}

template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool IsRegularFile(int fd) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

void Count() {
    const long number = ++Counted;
    if (number == KillAt())
        ::syscall(SYS_kill, ::getpid(), SIGKILL);
}

void CountFd(int fd) {
    const int saved = errno;
    if (IsRegularFile(fd))
        Count();
    errno = saved;
}

struct TReport {
    ~TReport() {
        const char* path = std::getenv("PAGORA_OPERATION_COUNT_FILE");
        if (!path)
            return;
        const std::string text = std::to_string(Counted.load()) + "\n";
        const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (fd < 0)
            return;
        ::syscall(SYS_write, fd, text.data(), text.size());
        ::syscall(SYS_close, fd);
    }
} Report;

// Appended with the system calls themselves: nothing the shim writes is counted.
void NoteListing(const char* path) {
    const char* file = std::getenv("PAGORA_LISTING_FILE");
    if (!file || !path)
        return;
    const int saved = errno;
    const std::string line = std::string(path) + "\n";
    const int fd = int(::syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND, 0644));
    if (fd >= 0) {
        ::syscall(SYS_write, fd, line.data(), line.size());
        ::syscall(SYS_close, fd);
    }
    errno = saved;
}

} // namespace

extern "C" {

DIR* opendir(const char* path) {
    NoteListing(path);
    static const auto next = Next<DIR* (*)(const char*)>("opendir");
    return next(path);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    CountFd(fd);
    return next(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    CountFd(fd);
    return next(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    CountFd(fd);
    return next(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    CountFd(fd);
    return next(fd, vector, count);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    static const auto next = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    CountFd(stream ? fileno(stream) : -1);
    return next(buffer, size, count, stream);
}

int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    Count();
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    Count();
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    Count();
    return next(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    static const auto next = Next<int (*)(const char*)>("unlink");
    Count();
    return next(path);
}

int ftruncate(int fd, off_t length) {
    static const auto next = Next<int (*)(int, off_t)>("ftruncate");
    CountFd(fd);
    return next(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    static const auto next = Next<int (*)(int, off64_t)>("ftruncate64");
    CountFd(fd);
    return next(fd, length);
}

int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    CountFd(fd);
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    CountFd(fd);
    return next(fd);
}

} // extern "C"
