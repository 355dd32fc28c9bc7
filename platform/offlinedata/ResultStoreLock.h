#pragma once

#include "platform/offlinedata/OfflineDataExport.h"

#include <string>

// Exclusive hold of one result store by one learning run, so that runs side
// by side never leave results of two runs in one store. The hold is an
// advisory lock on the file ".lock" in the store's folder; it ends when the
// object is destroyed or its process ends, also when the process is killed.
// Only runs that ask for it are kept apart: ResultStore::put itself never waits.
class OFFLINEDATA_API ResultStoreLock {
public:
    ResultStoreLock() = default;
    ~ResultStoreLock();
    ResultStoreLock(ResultStoreLock&& other) noexcept;
    ResultStoreLock& operator=(ResultStoreLock&& other) noexcept;
    ResultStoreLock(const ResultStoreLock&) = delete;
    ResultStoreLock& operator=(const ResultStoreLock&) = delete;

    // Takes the store in `folder`, made when missing, without waiting. Not
    // held, with one "error: " line in the log (and in *error when given),
    // when another holder has it ("result store <folder> is in use"), the
    // folder is a link or not a folder, or the lock file cannot be opened.
    static ResultStoreLock tryAcquire(const std::string& folder, std::string* error = nullptr);

    bool held() const { return fd_ >= 0; }

    // For a lock not held: true when it failed because another holder has it.
    bool inUse() const { return inUse_; }

private:
    ResultStoreLock(int fd, bool inUse) : fd_(fd), inUse_(inUse) {}
    void release();

    int fd_ = -1;
    bool inUse_ = false;
};
