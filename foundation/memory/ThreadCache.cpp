#include "foundation/memory/ThreadCache.h"

#include "foundation/memory/PoolArena.h"

#include <algorithm>

void* ThreadCache::allocate(size_t n, PoolArena& arena) {
    const size_t r = PoolArena::roundUp8(n);
    std::lock_guard<std::mutex> guard(mutex_);
    if (static_cast<size_t>(end_ - cur_) < r) {
        // The rest of a full block is abandoned, so a bump never searches.
        const size_t size = std::max(r, kMinBumpBytes);
        begin_ = static_cast<char*>(arena.malloc(size));
        cur_ = begin_;
        end_ = begin_ + size;
    }
    char* block = cur_;
    cur_ += r;
    return block;
}
