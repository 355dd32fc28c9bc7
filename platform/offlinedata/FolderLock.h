#pragma once

#include "platform/offlinedata/OfflineDataExport.h"

#include <string>

// Exclusive hold of one folder by one run, so that runs side by side never
// leave the files of two runs in one folder. The hold is an advisory flock
// on the file ".lock" in the folder; it ends when the object is destroyed or
// its process ends, also when the process is killed. Only runs that ask for
// it are kept apart, and only where flock is shared by every process that
// writes the folder (not on file systems where it is per machine or per
// client).
class OFFLINEDATA_API FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the existing `folder` without waiting. `what` names the folder
    // in the messages ("result store", "output folder"). Not held, with one
    // "error: " line in the log (and in *error when given), when another
    // holder has it ("<what> <folder> is in use") or the lock file cannot be
    // opened or locked (with the system's cause). A second hold of one
    // folder in one process is refused as in use too.
    static FolderLock tryAcquire(const std::string& folder, const std::string& what, std::string* error = nullptr);

    bool held() const { return fd_ >= 0; }

    // For a lock not held: true when it failed because another holder has it.
    bool inUse() const { return inUse_; }

private:
    FolderLock(int fd, bool inUse) : fd_(fd), inUse_(inUse) {}
    void release();

    int fd_ = -1;
    bool inUse_ = false;
};
