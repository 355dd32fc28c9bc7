#include "platform/offlinedata/OfflineDataLock.h"

void OfflineDataLock::lock_shared() {
    std::unique_lock<std::mutex> guard(mutex_);
    released_.wait(guard, [this] { return !writer_; });
    ++readers_;
}

bool OfflineDataLock::try_lock_shared() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (writer_) return false;
    ++readers_;
    return true;
}

// Notifying under the mutex: a woken writer may destroy the data set (and
// this lock with it) as soon as it holds the lock, so the condition variable
// must not be touched after the mutex is released.
void OfflineDataLock::unlock_shared() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (readers_ > 0) --readers_;
    if (readers_ == 0) released_.notify_all();
}

void OfflineDataLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    released_.wait(guard, [this] { return !writer_ && readers_ == 0; });
    writer_ = true;
}

bool OfflineDataLock::try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (writer_ || readers_ > 0) return false;
    writer_ = true;
    return true;
}

void OfflineDataLock::unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    writer_ = false;
    released_.notify_all();
}
