/*
 * Holds a folder through an flock on its lock file, for as long as one object keeps the descriptor
 * open. A move hands the descriptor over and sets the source to -1, so a single object closes it.
 * The lock file stays in the folder after release; its presence alone does not mean the folder is
 * held.
 */
#include "platform/offlinedata/FolderLock.h"

#include "platform/offlinedata/ErrorLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char* const kTag = "FolderLock";

}  // namespace

FolderLock::~FolderLock() { release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), inUse_(other.inUse_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // The old hold must end first; overwriting fd_ would leave that folder locked with no
        // object to release it.
        release();
        fd_ = other.fd_;
        inUse_ = other.inUse_;
        other.fd_ = -1;
    }
    return *this;
}

void FolderLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor ends the flock
    fd_ = -1;
}

FolderLock FolderLock::tryAcquire(const std::string& folder, const std::string& what, std::string* error) {
    const std::string file = (std::filesystem::path(folder) / ".lock").string();
    // O_NOFOLLOW: a link of that name must not make us create a file elsewhere.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        ErrorLine::report(kTag, "cannot open the lock file " + file + " (" + std::strerror(errno) + ")", error);
        return FolderLock();
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved because close may change errno.
        const int cause = errno;
        ::close(fd);
        // EWOULDBLOCK alone means another holder; for other causes inUse() stays false.
        if (cause != EWOULDBLOCK) {
            ErrorLine::report(kTag, "cannot lock the " + what + " " + folder + " (" + std::strerror(cause) + ")",
                              error);
            return FolderLock();
        }
        ErrorLine::report(kTag, what + " " + folder + " is in use", error);
        return FolderLock(-1, true);
    }
    if (error != nullptr) error->clear();
    return FolderLock(fd, false);
}
