#pragma once

#include <cstddef>
#include <mutex>

class FreeList;
class PoolArena;

// The per-slot part of the memory pool: a bump block for small blocks and the
// slot's 2048 small-class free lists.
class ThreadCache {
public:
    ThreadCache() = default;
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;

    // Returns `n` bytes (raised to a multiple of 8) bumped from the slot's
    // block; a full block is abandoned for a new one of at least 10 MiB from
    // `arena`.
    void* allocate(size_t n, PoolArena& arena);

    FreeList* lists() const { return lists_; }
    void setLists(FreeList* lists) { lists_ = lists; }

    static constexpr size_t kMinBumpBytes = 10485760;  // 10 MiB

private:
    char* begin_ = nullptr;
    char* end_ = nullptr;
    char* cur_ = nullptr;
    std::mutex mutex_;
    FreeList* lists_ = nullptr;
};
