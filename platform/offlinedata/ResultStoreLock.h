#pragma once

#include "platform/offlinedata/FolderLock.h"
#include "platform/offlinedata/OfflineDataExport.h"

#include <string>
#include <utility>

// Exclusive hold of one result store by one learning run, so that runs side
// by side never leave results of two runs in one store: a FolderLock on the
// store's folder. Only runs that ask for it are kept apart:
// ResultStore::put itself never waits.
class OFFLINEDATA_API ResultStoreLock {
public:
    ResultStoreLock() = default;

    // Takes the store in `folder`, made when missing, without waiting. Not
    // held, with one "error: " line in the log (and in *error when given),
    // when another holder has it ("result store <folder> is in use"), the
    // folder is a link or not a folder, or the lock file cannot be opened.
    static ResultStoreLock tryAcquire(const std::string& folder, std::string* error = nullptr);

    bool held() const { return lock_.held(); }

    // For a lock not held: true when it failed because another holder has it.
    bool inUse() const { return lock_.inUse(); }

private:
    explicit ResultStoreLock(FolderLock lock) : lock_(std::move(lock)) {}

    FolderLock lock_;
};
