#include "platform/offlinedata/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool failed(const std::string& what, int error, std::string* reason) {
    if (reason != nullptr) *reason = what + ": " + std::strerror(error);
    return false;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The rename is durable only once the folder's entry is on the disk.
// Filesystems that cannot sync a folder say EINVAL; there is nothing more to do.
bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

bool AtomicFile::replace(const std::string& target, const void* data, std::size_t size, std::string* reason) {
    const fs::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    // A leading dot keeps the temporary apart from every name a caller stores.
    std::string temporary = (fs::path(folder) / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return failed("creating the temporary", errno, reason);

    const auto abandon = [&](const std::string& what) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed(what, error, reason);
    };
    if (!writeAll(fd, static_cast<const unsigned char*>(data), size) || ::fchmod(fd, 0644) != 0 ||
        ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return abandon("writing");
    }
    if (::close(fd) != 0) return abandon("closing");
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon("renaming");
    if (!syncFolder(folder)) return failed("syncing the folder", errno, reason);
    return true;
}
