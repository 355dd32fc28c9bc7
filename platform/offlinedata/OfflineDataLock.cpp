#include "OfflineDataLock.h"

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

void OfflineDataLock::unlock_shared() {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (readers_ > 0) --readers_;
        last = readers_ == 0;
    }
    if (last) released_.notify_all();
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
    {
        std::lock_guard<std::mutex> guard(mutex_);
        writer_ = false;
    }
    released_.notify_all();
}
