#pragma once

#include <cstddef>

// Process-wide size-class memory pool (static members only).
//
// Until init() it is inactive: allocate is malloc and deallocate is free.
// While active, requests of 1..32768 bytes come from 16-byte classes kept per
// thread slot, 32769..262144 bytes from 1 KiB classes shared by all threads,
// and everything else (including 0 bytes) from the heap. A block must be
// returned with the byte count it was requested with, within the same
// active or inactive period. Blocks are 8-byte aligned while active.
//
// init() and release() are counted and may run only while no other thread
// uses the pool and no pool block is outstanding.
class ClassPageThreadPool {
public:
    static void* allocate(size_t n);
    static void deallocate(void* p, size_t n);

    static void init();
    static void release();

    // The calling thread's slot; slots are handed out cyclically.
    static size_t threadSlot();

    static size_t smallClassIndex(size_t n) { return (n - 1) >> 4; }
    static size_t smallClassSize(size_t i) { return i * 16 + 16; }
    static size_t largeClassIndex(size_t n) { return (n - 1) >> 10; }
    static size_t largeClassSize(size_t j) { return j * 1024 + 1024; }

    // Number of thread slots for a reported hardware concurrency (0 counts as 1).
    static size_t slotCountFor(unsigned hardwareThreads) { return hardwareThreads == 0 ? 1 : hardwareThreads; }

    // Whether the pool is currently active.
    static bool isActive();

    static constexpr size_t kAlignment = 8;
    static constexpr size_t kSmallLists = 2048;
    static constexpr size_t kSharedLists = 256;
    static constexpr size_t kFirstChunkBytes = 3221225472;  // 3 GiB
};
