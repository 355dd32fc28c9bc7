#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"

#include <memory>

class PCBOfflineDataImpl;

// Scoped read access to one data set. The constructor takes the data set's
// lock in shared mode when the handle holds a data set and the destructor
// releases it, also when the kind did not match; an empty handle takes no
// lock. Accessors are opened for one read or a short group of reads, on any
// thread, also nested on one thread; they are neither copied nor moved. An
// accessor keeps its data set alive, so one made from a temporary handle
// (the only owner) reads and unlocks a live data set.
class PCBOfflineDataAccessor {
public:
    explicit PCBOfflineDataAccessor(const PCBOfflineDataRef& ref);
    ~PCBOfflineDataAccessor();

    PCBOfflineDataAccessor(const PCBOfflineDataAccessor&) = delete;
    PCBOfflineDataAccessor& operator=(const PCBOfflineDataAccessor&) = delete;

    bool valid() const { return valid_; }

protected:
    // Narrows validity to handles of the expected kind.
    void expectKind(int kind) { valid_ = valid_ && kind_ == kind; }

    // True when valid; otherwise logs "error: offline dataset invalid!" under
    // the tag and flushes the log.
    bool checkValid(const char* tag) const;

    bool valid_;
    int kind_;
    PCBOfflineDataImpl* impl_;

private:
    std::shared_ptr<PCBOfflineDataImpl> hold_;
};
