#pragma once

#include "platform/offlinedata/OfflineDataExport.h"

#include <condition_variable>
#include <mutex>

// Reader-writer lock of one data set. Readers are counted, not owned by a
// thread: a shared acquisition waits only while a writer holds the lock,
// never for a writer that is merely waiting, so one thread may nest shared
// acquisitions and OpenMP workers may take it while their caller holds it.
// (std::shared_mutex leaves both undefined.) The price is that a writer
// waits until the readers run dry; the loader writes only between calls.
class OFFLINEDATA_API OfflineDataLock {
public:
    OfflineDataLock() = default;
    OfflineDataLock(const OfflineDataLock&) = delete;
    OfflineDataLock& operator=(const OfflineDataLock&) = delete;

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int readers_ = 0;
    bool writer_ = false;
};
