#include "Platform/NamedLock.h"

#include "Platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

std::filesystem::path LockFilePath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0')
        return std::filesystem::path(runtime) / (name + ".lock");
    const std::filesystem::path temp = TempFolder();
    if (temp.empty())
        return {};
    return temp / (name + "-" + std::to_string(getuid()) + ".lock");
}

TNamedLock::~TNamedLock() {
    Close();
}

TLockResult TNamedLock::Create(const std::string& name) {
    Close();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return TLockResult::Failed;
    const std::filesystem::path path = LockFilePath(name);
    if (path.empty())
        return TLockResult::Failed;

    int fd = -1;
    do
        fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return TLockResult::Failed;

    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? TLockResult::AlreadyExists : TLockResult::Failed;
    }
    FFd = fd;
    return TLockResult::Acquired;
}

bool TNamedLock::IsHeld() const {
    return FFd >= 0;
}

void TNamedLock::Close() {
    if (FFd < 0)
        return;
    // Closing the only descriptor of the open file releases the flock. The
    // file itself stays: removing it would let a process that opened the old
    // file and a process that creates a new one both hold "the" lock.
    ::close(FFd);
    FFd = -1;
}

} // namespace Platform
