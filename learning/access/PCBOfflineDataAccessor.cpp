/*
 * Binds an accessor to a data set by sharing first its ownership and then its lock, and logs the
 * use of an accessor that is not valid.
 */
#include "learning/access/PCBOfflineDataAccessor.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/zfilelog/ZFilelog.h"

PCBOfflineDataAccessor::PCBOfflineDataAccessor(const PCBOfflineDataRef& ref)
    : valid_(ref.impl != nullptr), kind_(0), impl_(nullptr) {
    if (!valid_) return;
    kind_ = ref.kind;
    hold_ = ref.impl;
    impl_ = hold_.get();
    impl_->lock.lock_shared();
}

PCBOfflineDataAccessor::~PCBOfflineDataAccessor() {
    // Tests impl_ rather than valid_, because a kind mismatch clears valid_ while the shared lock
    // is still held.
    if (impl_ != nullptr) impl_->lock.unlock_shared();
}

bool PCBOfflineDataAccessor::checkValid(const char* tag) const {
    if (valid_) return true;
    ZFilelog::put(tag, "error: offline dataset invalid!");
    ZFilelog::sync();
    return false;
}
