#include "platform/offlinedata/ResultStoreLock.h"

#include "platform/offlinedata/StoreFolder.h"
#include "platform/zfilelog/LogFile.h"
#include "platform/zfilelog/ZFilelog.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

void report(const std::string& what, std::string* error) {
    const std::string line = "error: " + what;
    ZFilelog::put(kOrvalisLogFile, "ResultStoreLock", line);
    if (error != nullptr) *error = line;
}

}  // namespace

ResultStoreLock::~ResultStoreLock() { release(); }

ResultStoreLock::ResultStoreLock(ResultStoreLock&& other) noexcept : fd_(other.fd_), inUse_(other.inUse_) {
    other.fd_ = -1;
}

ResultStoreLock& ResultStoreLock::operator=(ResultStoreLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        inUse_ = other.inUse_;
        other.fd_ = -1;
    }
    return *this;
}

void ResultStoreLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor ends the flock
    fd_ = -1;
}

ResultStoreLock ResultStoreLock::tryAcquire(const std::string& folder, std::string* error) {
    const auto refuse = [error](const std::string& what) {
        report(what, error);
        return ResultStoreLock();
    };
    std::string problem;
    if (!StoreFolder::make(folder, &problem)) return refuse(problem);
    const std::string file = (std::filesystem::path(folder) / ".lock").string();
    // O_NOFOLLOW: a link of that name must not make us create a file elsewhere.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return refuse("cannot open the lock file " + file);
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        if (!busy) return refuse("cannot lock the result store " + folder);
        report("result store " + folder + " is in use", error);
        return ResultStoreLock(-1, true);
    }
    if (error != nullptr) error->clear();
    return ResultStoreLock(fd, false);
}
