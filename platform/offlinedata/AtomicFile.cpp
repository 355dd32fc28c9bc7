/*
 * Puts new bytes in place of a file by way of a temporary in the same folder. replace creates the
 * temporary, writes and flushes it, closes it, renames it over the target and syncs the folder, in
 * that order. The helpers pass the cause of a failure on in errno, so it is saved before a cleanup
 * call that could change it.
 */
#include "platform/offlinedata/AtomicFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSuffix = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The result is false in all cases, so a caller can report and return in one statement.
bool failed(const std::string& what, int error, std::string* reason) {
    if (reason != nullptr) *reason = what + ": " + std::strerror(error);
    return false;
}

// write may take fewer bytes than offered; the loop goes on with the rest and repeats a call that
// a signal interrupted.
bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied for the message.
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A suffix no other writer picks at the same time: the process, a counter of
// its own and the clock, spread over six letters.
std::string uniqueSuffix() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long x = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                           (counter.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9ull ^
                           static_cast<unsigned long long>(
                               std::chrono::steady_clock::now().time_since_epoch().count());
    std::string suffix;
    for (std::size_t i = 0; i < kSuffix; ++i) {
        suffix += kLetters[x % (sizeof(kLetters) - 1)];
        x /= sizeof(kLetters) - 1;
        x ^= x >> 29;
    }
    return suffix;
}

// Created as any new file is, 0666 less the umask (mkstemp would make it
// private whatever the umask says).
int createTemporary(const std::string& prefix, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + uniqueSuffix();
        // O_EXCL refuses a name that exists, even as a link. Only that case is worth a new suffix;
        // other errors go back to the caller at once.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool AtomicFile::syncFolder(const std::string& folder, std::string* reason) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed("opening the folder", errno, reason);
    // Filesystems that cannot sync a folder say EINVAL; there is nothing more to do.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced || failed("syncing the folder", error, reason);
}

bool AtomicFile::isTemporary(const std::string& name, std::string* target) {
    // The shortest match has 9 characters: in ".a.Xy12Zz" the second dot is at 9 - 6 - 1 = 2 and
    // the target is the 1 character from position 1, "a".
    if (name.size() < kSuffix + 3 || name[0] != '.' || name[name.size() - kSuffix - 1] != '.') return false;
    for (std::size_t i = name.size() - kSuffix; i < name.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
    if (target != nullptr) *target = name.substr(1, name.size() - kSuffix - 2);
    return true;
}

bool AtomicFile::replace(const std::string& target, const void* data, std::size_t size, std::string* reason) {
    const fs::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    // A leading dot keeps the temporary apart from every name a caller stores.
    std::string temporary;
    // The temporary shares the target's folder because rename cannot cross file systems.
    const int fd = createTemporary((fs::path(folder) / ("." + path.filename().string() + ".")).string(), temporary);
    if (fd < 0) return failed("creating the temporary", errno, reason);

    const auto abandon = [&](const std::string& what) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed(what, error, reason);
    };
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!writeAll(fd, static_cast<const unsigned char*>(data), size) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return abandon("writing");
    }
    if (::close(fd) != 0) return abandon("closing");
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon("renaming");
    return syncFolder(folder, reason);
}
