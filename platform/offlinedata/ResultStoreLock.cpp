/*
 * Makes or checks the folder before asking for the lock, so a link in its place is refused before
 * FolderLock is called.
 */
#include "platform/offlinedata/ResultStoreLock.h"

#include "platform/offlinedata/ErrorLine.h"
#include "platform/offlinedata/StoreFolder.h"

ResultStoreLock ResultStoreLock::tryAcquire(const std::string& folder, std::string* error) {
    std::string problem;
    if (!StoreFolder::make(folder, &problem)) {
        ErrorLine::report("ResultStoreLock", problem, error);
        return ResultStoreLock();
    }
    return ResultStoreLock(FolderLock::tryAcquire(folder, "result store", error));
}
