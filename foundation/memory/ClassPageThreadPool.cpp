/*
 * Serves memory requests by size: small ones from free lists of the calling thread's slot, medium
 * ones from shared lists, the rest from the C heap. When the lists have nothing to offer, memory
 * is cut from one arena; freed pool blocks go back to a list, not to the arena. The arena's
 * released flag steers both allocate and deallocate, so both must see the same state for a given
 * block. The first init builds the tables inside the arena, and the matching last release tears
 * them down.
 */
#include "foundation/memory/ClassPageThreadPool.h"

#include "foundation/memory/FreeList.h"
#include "foundation/memory/PoolArena.h"
#include "foundation/memory/ThreadCache.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

namespace {

constexpr size_t kNoSlot = SIZE_MAX;

// Constant initialised, so the pool reads as inactive even from static
// initialisers that run before this file's.
PoolArena gArena;
// Guards the reference count and the building and teardown of the tables. The allocation paths
// read the table pointers without it.
std::mutex gInitLock;
int32_t gRefCount = 0;
ThreadCache* gCaches = nullptr;
FreeList* gShared = nullptr;
uint64_t gNextSlot = 0;
thread_local size_t tSlot = kNoSlot;

// A function-local static is built on first use, so the map exists even if a static initialiser
// elsewhere needs a slot first.
std::map<std::thread::id, size_t>& slotMap() {
    static std::map<std::thread::id, size_t> map;
    return map;
}

std::shared_mutex& slotMapLock() {
    static std::shared_mutex lock;
    return lock;
}

// Read once: slots handed out later must always index the caches built by init.
size_t slotCount() {
    static const size_t count = ClassPageThreadPool::slotCountFor(std::thread::hardware_concurrency());
    return count;
}

template <class T>
T* constructArray(void* memory, size_t count) {
    T* items = static_cast<T*>(memory);
    for (size_t i = 0; i < count; ++i) ::new (static_cast<void*>(items + i)) T();
    return items;
}

// Runs destructors only; the storage belongs to the arena.
template <class T>
void destroyArray(T* items, size_t count) {
    for (size_t i = 0; i < count; ++i) items[i].~T();
}

void* popLocked(FreeList& list) {
    std::lock_guard<FreeList> guard(list);
    return list.empty() ? nullptr : list.pop();
}

void pushLocked(FreeList& list, void* block) {
    std::lock_guard<FreeList> guard(list);
    list.push(block);
}

void* allocateSmall(size_t index) {
    // Threads share slots once there are more threads than slots, so even a slot's own lists are
    // popped under their lock.
    ThreadCache& cache = gCaches[ClassPageThreadPool::threadSlot()];
    if (void* block = popLocked(cache.lists()[index])) return block;
    return cache.allocate(ClassPageThreadPool::smallClassSize(index), gArena);
}

// First fit upward; a larger block is cut and its tail goes back to the
// list of the tail's size (pushed after the source list is unlocked).
void* allocateMedium(size_t index) {
    for (size_t k = index; k < ClassPageThreadPool::kSharedLists; ++k) {
        char* block = static_cast<char*>(popLocked(gShared[k]));
        if (block == nullptr) continue;
        if (k > index) {
            // A request of 40000 bytes has index 39 and uses 40960. Cut from a 102400-byte block
            // (k = 99), it leaves 61440 bytes, which is exactly the size of class 59.
            const size_t used = ClassPageThreadPool::largeClassSize(index);
            const size_t rest = ClassPageThreadPool::largeClassSize(k) - used;
            pushLocked(gShared[ClassPageThreadPool::largeClassIndex(rest)], block + used);
        }
        return block;
    }
    return gArena.malloc(ClassPageThreadPool::largeClassSize(index));
}

}  // namespace

void* ClassPageThreadPool::allocate(size_t n) {
    if (gArena.isReleased()) return std::malloc(n);
    // For n = 0 the subtraction in the index wraps to a huge value, so both class checks fail and
    // the heap serves the request. For n = 17 the index is 1, the 32-byte class.
    const size_t small = smallClassIndex(n);
    if (small < kSmallLists) return allocateSmall(small);
    const size_t large = largeClassIndex(n);
    if (large < kSharedLists) return allocateMedium(large);
    return std::malloc(n);
}

void ClassPageThreadPool::deallocate(void* p, size_t n) {
    // A null block on a free list would corrupt it.
    if (p == nullptr) return;
    if (gArena.isReleased()) {
        std::free(p);
        return;
    }
    const size_t small = smallClassIndex(n);
    if (small < kSmallLists) {
        // The block joins the slot of the freeing thread, which need not be the slot it was
        // allocated from.
        pushLocked(gCaches[threadSlot()].lists()[small], p);
        return;
    }
    const size_t large = largeClassIndex(n);
    if (large < kSharedLists) {
        pushLocked(gShared[large], p);
        return;
    }
    std::free(p);
}

void ClassPageThreadPool::init() {
    std::lock_guard<std::mutex> guard(gInitLock);
    if (++gRefCount != 1) return;
    // If the first chunk is refused, the tables are still built from a chunk the arena takes on
    // demand, but the pool stays inactive and requests keep going to the heap.
    const bool granted = gArena.init(kFirstChunkBytes);
    const size_t slots = slotCount();
    gCaches = constructArray<ThreadCache>(gArena.malloc(slots * sizeof(ThreadCache)), slots);
    for (size_t s = 0; s < slots; ++s) {
        void* lists = gCaches[s].allocate(kSmallLists * sizeof(FreeList), gArena);
        gCaches[s].setLists(constructArray<FreeList>(lists, kSmallLists));
    }
    gShared = constructArray<FreeList>(gArena.malloc(kSharedLists * sizeof(FreeList)), kSharedLists);
    // Published only now: an allocation that sees the pool active finds its
    // caches and lists in place.
    if (granted) gArena.activate();
}

void ClassPageThreadPool::release() {
    std::lock_guard<std::mutex> guard(gInitLock);
    if (gRefCount <= 0) {
        gRefCount = 0;
        return;
    }
    if (--gRefCount != 0) return;
    const size_t slots = slotCount();
    // The lists and caches live in arena memory, so their destructors must run before the arena
    // frees its chunks.
    for (size_t s = 0; s < slots; ++s) destroyArray(gCaches[s].lists(), kSmallLists);
    destroyArray(gCaches, slots);
    destroyArray(gShared, kSharedLists);
    gCaches = nullptr;
    gShared = nullptr;
    gArena.release();
    // Clears the calling thread's cached slot only. Other threads keep theirs, which stay in range
    // because slotCount() is fixed.
    tSlot = kNoSlot;
}

size_t ClassPageThreadPool::threadSlot() {
    if (tSlot != kNoSlot) return tSlot;
    const std::thread::id id = std::this_thread::get_id();
    size_t slot = kNoSlot;
    {
        std::shared_lock<std::shared_mutex> reader(slotMapLock());
        const auto it = slotMap().find(id);
        if (it != slotMap().end()) slot = it->second;
    }
    // A thread inserts only its own id, so no second lookup is needed between the shared and the
    // exclusive lock.
    if (slot == kNoSlot) {
        std::unique_lock<std::shared_mutex> writer(slotMapLock());
        slot = static_cast<size_t>(gNextSlot++);
        slotMap().emplace(id, slot);
        // With 4 slots, new threads get 0, 1, 2, 3 and then 0 again.
        if (gNextSlot >= slotCount()) gNextSlot = 0;
    }
    tSlot = slot;
    return slot;
}

bool ClassPageThreadPool::isActive() { return !gArena.isReleased(); }
