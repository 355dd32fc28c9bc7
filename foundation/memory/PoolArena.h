#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Chunked bump arena behind the memory pool. Chunks come from the C heap and
// go back to it only as a whole, in release(). The first word of every chunk
// links to the chunk taken before it; blocks handed out are 8-byte aligned.
//
// The constructor is constexpr so that the process-wide arena is constant
// initialised: pool users in other static initialisers always see it released.
class PoolArena {
public:
    constexpr PoolArena() = default;
    PoolArena(const PoolArena&) = delete;
    PoolArena& operator=(const PoolArena&) = delete;

    // Takes the first chunk of `size` bytes (at least 8). Returns whether the
    // heap granted it; the arena stays released either way until activate().
    bool init(size_t size);

    // Publishes the arena as active (released = false).
    void activate();

    // Returns `n` bytes (raised to a multiple of 8) from the newest chunk,
    // taking a new chunk of at least 1 GiB when it is full. Ends the process
    // with exit code 1 when the heap refuses a chunk.
    void* malloc(size_t n);

    // Frees every chunk, logs "running space:<total> remain:<rest>" and marks
    // the arena released.
    void release();

    bool isReleased() const { return released_.load(std::memory_order_acquire); }

    uint64_t totalBytes() const { return totalBytes_; }

    // n raised to the next multiple of 8.
    static size_t roundUp8(size_t n) { return ((n - 1) >> 3) * 8 + 8; }

    static constexpr size_t kMinChunkBytes = 1073741824;  // 1 GiB

private:
    uint64_t totalBytes_ = 0;
    char* chunks_ = nullptr;
    char* end_ = nullptr;
    char* cur_ = nullptr;
    std::atomic<bool> released_{true};
    std::mutex mutex_;
};
