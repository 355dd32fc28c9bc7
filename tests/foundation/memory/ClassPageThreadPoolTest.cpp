#include "tests/foundation/memory/PoolTestSupport.h"

#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/FreeList.h"
#include "foundation/memory/PoolArena.h"
#include "foundation/memory/ThreadCache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <malloc.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Pool = ClassPageThreadPool;

enum class Source { Small, Medium, Heap };

struct SizeClassCase {
    size_t n;
    Source source;
    size_t index;      // index of its class (unused for the heap)
    size_t classSize;  // bytes of its class (unused for the heap)
};

// From the class table: 16-byte steps to 32 KiB, 1 KiB steps to 256 KiB.
const SizeClassCase kSizeClasses[] = {
    {1, Source::Small, 0, 16},
    {16, Source::Small, 0, 16},
    {17, Source::Small, 1, 32},
    {20, Source::Small, 1, 32},
    {48, Source::Small, 2, 48},
    {4096, Source::Small, 255, 4096},
    {32767, Source::Small, 2047, 32768},
    {32768, Source::Small, 2047, 32768},
    {32769, Source::Medium, 32, 33792},
    {40000, Source::Medium, 39, 40960},
    {262143, Source::Medium, 255, 262144},
    {262144, Source::Medium, 255, 262144},
    {262145, Source::Heap, 0, 0},
    {1 << 20, Source::Heap, 0, 0},
    {0, Source::Heap, 0, 0},
};

std::string describe(const SizeClassCase& c) { return "n = " + std::to_string(c.n); }

bool isSanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

}  // namespace

TEST(ClassPageThreadPoolClasses, ArithmeticFollowsTheClassTable) {
    for (const SizeClassCase& c : kSizeClasses) {
        SCOPED_TRACE(describe(c));
        const bool small = Pool::smallClassIndex(c.n) < Pool::kSmallLists;
        const bool medium = !small && Pool::largeClassIndex(c.n) < Pool::kSharedLists;
        EXPECT_EQ(small, c.source == Source::Small);
        EXPECT_EQ(medium, c.source == Source::Medium);
        if (c.source == Source::Small) {
            EXPECT_EQ(Pool::smallClassIndex(c.n), c.index);
            EXPECT_EQ(Pool::smallClassSize(c.index), c.classSize);
        } else if (c.source == Source::Medium) {
            EXPECT_EQ(Pool::largeClassIndex(c.n), c.index);
            EXPECT_EQ(Pool::largeClassSize(c.index), c.classSize);
        }
    }
}

TEST(ClassPageThreadPoolClasses, HardwareConcurrencyZeroStillGivesOneSlot) {
    EXPECT_EQ(Pool::slotCountFor(0), 1u);
    EXPECT_EQ(Pool::slotCountFor(1), 1u);
    EXPECT_EQ(Pool::slotCountFor(8), 8u);
}

// With H slots, threads that are new to the pool get consecutive slots
// modulo H: with 8 hardware threads the ninth thread gets slot 0 again.
TEST(ClassPageThreadPoolSlots, NewThreadsGetSlotsCyclically) {
    const size_t slots = Pool::slotCountFor(std::thread::hardware_concurrency());
    const size_t threads = slots + 2;
    std::vector<size_t> got(threads);
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    std::vector<std::thread> workers;
    // All threads stay alive until the end, so no thread id is reused.
    for (size_t t = 0; t < threads; ++t) {
        std::promise<size_t> slot;
        std::future<size_t> slotReady = slot.get_future();
        workers.emplace_back([&slot, finished] {
            slot.set_value(Pool::threadSlot());
            finished.wait();
        });
        got[t] = slotReady.get();
    }
    finish.set_value();
    for (auto& w : workers) w.join();
    for (size_t t = 0; t < threads; ++t) {
        EXPECT_LT(got[t], slots);
        EXPECT_EQ(got[t], (got[0] + t) % slots) << "thread " << t;
    }
}

TEST(ClassPageThreadPoolSlots, SlotIsStableWithinAThread) {
    const size_t first = Pool::threadSlot();
    EXPECT_EQ(Pool::threadSlot(), first);
    size_t other = 0;
    std::thread([&] { other = Pool::threadSlot(); }).join();
    EXPECT_EQ(Pool::threadSlot(), first);
    EXPECT_LT(other, Pool::slotCountFor(std::thread::hardware_concurrency()));
}

// The system as built never starts the pool: every request is a heap request.
TEST(ClassPageThreadPoolInactive, AllocateAndDeallocateAreMallocAndFree) {
    ASSERT_FALSE(Pool::isActive());
    for (const SizeClassCase& c : kSizeClasses) {
        SCOPED_TRACE(describe(c));
        void* p = Pool::allocate(c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(malloc_usable_size(p), c.n);
        std::memset(p, 0xab, c.n);
        std::free(p);  // a heap block: free must accept it

        void* q = std::malloc(c.n);
        ASSERT_NE(q, nullptr);
        Pool::deallocate(q, c.n);  // must free it (the leak checker sees otherwise)
        if (!isSanitized() && c.n <= 1024) {
            // glibc hands a block just freed back to the next request of its
            // size, which shows that deallocate freed q and that allocate is malloc.
            void* again = std::malloc(c.n);
            EXPECT_EQ(again, q);
            std::free(again);
            void* m = std::malloc(c.n);
            std::free(m);
            void* same = Pool::allocate(c.n);
            EXPECT_EQ(same, m);
            std::free(same);
        }
    }
}

TEST(ClassPageThreadPoolLifecycle, InitAndReleaseAreCountedAndLogOnce) {
    ScopedWorkingDirectory privateLog;
    const std::string needle = "[release] running space:";
    const size_t before = systemLogRecords(needle).size();

    Pool::init();
    if (!Pool::isActive()) {
        Pool::release();
        GTEST_SKIP() << "the heap refused the pool's 3 GiB first chunk";
    }
    Pool::init();
    Pool::release();
    EXPECT_TRUE(Pool::isActive()) << "one init is still unmatched";
    EXPECT_EQ(systemLogRecords(needle).size(), before);
    Pool::release();
    EXPECT_FALSE(Pool::isActive());

    const std::vector<std::string> records = systemLogRecords(needle);
    ASSERT_EQ(records.size(), before + 1);
    // The first chunk holds the slot caches, one 10 MiB bump block per slot
    // (opened by the slot's lists) and the 256 shared lists.
    const size_t slots = Pool::slotCountFor(std::thread::hardware_concurrency());
    const size_t used = 8 + PoolArena::roundUp8(slots * sizeof(ThreadCache)) + slots * ThreadCache::kMinBumpBytes +
                        PoolArena::roundUp8(Pool::kSharedLists * sizeof(FreeList));
    const std::string expected = "running space:3221225472 remain:" + std::to_string(3221225472ull - used);
    const std::string& last = records.back();
    EXPECT_EQ(last.substr(last.size() - expected.size()), expected) << last;

    // An unmatched release changes nothing and logs nothing.
    Pool::release();
    EXPECT_FALSE(Pool::isActive());
    EXPECT_EQ(systemLogRecords(needle).size(), before + 1);

    // A later init starts a new period.
    Pool::init();
    EXPECT_TRUE(Pool::isActive());
    void* p = Pool::allocate(24);
    ASSERT_NE(p, nullptr);
    Pool::deallocate(p, 24);
    Pool::release();
    EXPECT_FALSE(Pool::isActive());
    EXPECT_EQ(systemLogRecords(needle).size(), before + 2);
}

using ClassPageThreadPoolActive = ActivePoolTest;

// A freed block is reused by the next request of its class, whatever byte
// count inside the class that request has; the next class does not get it.
TEST_F(ClassPageThreadPoolActive, BlocksAreRecycledWithinTheirClass) {
    for (const SizeClassCase& c : kSizeClasses) {
        SCOPED_TRACE(describe(c));
        void* p = Pool::allocate(c.n);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5a, c.n);
        if (c.source == Source::Heap) {
            std::free(p);  // heap rows bypass the pool
            continue;
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % Pool::kAlignment, 0u);
        Pool::deallocate(p, c.n);
        void* bigger = Pool::allocate(c.classSize + 1);
        EXPECT_NE(bigger, p);
        void* same = Pool::allocate(c.classSize);
        EXPECT_EQ(same, p);
        Pool::deallocate(same, c.classSize);
        Pool::deallocate(bigger, c.classSize + 1);
    }
}

// Small blocks are bumped from the slot's block in class-size steps: a
// 20-byte request takes 32 bytes.
TEST_F(ClassPageThreadPoolActive, SmallRequestsTakeTheirClassSize) {
    char* a = static_cast<char*>(Pool::allocate(20));
    char* b = static_cast<char*>(Pool::allocate(20));
    char* c = static_cast<char*>(Pool::allocate(1));
    char* d = static_cast<char*>(Pool::allocate(1));
    EXPECT_EQ(b - a, 32);
    EXPECT_EQ(c - b, 32);
    EXPECT_EQ(d - c, 16);
}

// 40000 bytes (class 39) with lists 39 to 99 empty and a block on list 100:
// the block's first 40960 bytes are returned, its last 62464 bytes go to list 60.
TEST_F(ClassPageThreadPoolActive, MediumRequestSplitsTheFirstLargerFreeBlock) {
    const size_t class100 = Pool::largeClassSize(100);
    ASSERT_EQ(class100, 103424u);
    char* big = static_cast<char*>(Pool::allocate(class100));
    Pool::deallocate(big, class100);

    char* head = static_cast<char*>(Pool::allocate(40000));
    EXPECT_EQ(head, big);
    char* tail = static_cast<char*>(Pool::allocate(62464));  // class 60
    EXPECT_EQ(tail, big + 40960);
    char* fresh = static_cast<char*>(Pool::allocate(62464));
    EXPECT_NE(fresh, big + 40960) << "list 60 held only the one remainder";
    EXPECT_TRUE(fresh + 62464 <= big || fresh >= big + class100);
}

TEST_F(ClassPageThreadPoolActive, BlockFreedOnAnotherThreadJoinsThatThreadsSlot) {
    if (Pool::slotCountFor(std::thread::hardware_concurrency()) < 2) GTEST_SKIP() << "needs two slots";
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    void* block = nullptr;
    void* ownerNext = nullptr;
    void* freerNext = nullptr;
    size_t ownerSlot = 0;
    size_t freerSlot = 0;
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage >= s; });
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++stage;
        changed.notify_all();
    };
    // Both threads live throughout, so they hold different (consecutive) slots.
    std::thread owner([&] {
        ownerSlot = Pool::threadSlot();
        block = Pool::allocate(24);
        advance();  // 1
        waitFor(2);
        ownerNext = Pool::allocate(24);
        advance();  // 3
    });
    std::thread freer([&] {
        waitFor(1);
        freerSlot = Pool::threadSlot();
        Pool::deallocate(block, 24);
        freerNext = Pool::allocate(24);
        advance();  // 2
        waitFor(3);
    });
    owner.join();
    freer.join();
    ASSERT_NE(ownerSlot, freerSlot);
    EXPECT_EQ(freerNext, block);
    EXPECT_NE(ownerNext, block);
}

// A null block is ignored instead of being linked into a free list.
TEST_F(ClassPageThreadPoolActive, DeallocatingNullIsIgnored) {
    Pool::deallocate(nullptr, 24);
    Pool::deallocate(nullptr, 40000);
    void* a = Pool::allocate(24);
    void* b = Pool::allocate(24);
    void* c = Pool::allocate(40000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, b);
}

// Threads allocate blocks of all kinds, fill them with their own pattern and
// free them on random threads; a block handed out twice breaks a pattern.
TEST_F(ClassPageThreadPoolActive, ConcurrentUseNeverHandsOutABlockTwice) {
    const size_t sizes[] = {8, 24, 48, 200, 4096, 32768, 40000, 100000, 262144, 300000};
    const int threads = 8;
    const int rounds = 800;
    struct Block {
        unsigned char* p;
        size_t n;
        unsigned char mark;
    };
    std::mutex exchangeLock;
    std::deque<Block> exchange;
    std::vector<int> bad(threads, 0);
    auto intact = [](const Block& b) {
        for (size_t i = 0; i < b.n; i += 61) {
            if (b.p[i] != b.mark) return false;
        }
        return b.p[b.n - 1] == b.mark;
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 rng(1234 + t);
            std::vector<Block> live;
            auto drop = [&](Block b) {
                if (!intact(b)) ++bad[t];
                Pool::deallocate(b.p, b.n);
            };
            for (int r = 0; r < rounds; ++r) {
                const size_t n = sizes[rng() % (sizeof(sizes) / sizeof(sizes[0]))];
                Block b{static_cast<unsigned char*>(Pool::allocate(n)), n, static_cast<unsigned char>(rng())};
                std::memset(b.p, b.mark, n);
                live.push_back(b);
                if (live.size() > 12) {
                    const size_t k = rng() % live.size();
                    Block out = live[k];
                    live.erase(live.begin() + static_cast<long>(k));
                    if (rng() % 2 == 0) {
                        std::lock_guard<std::mutex> lock(exchangeLock);
                        exchange.push_back(out);  // freed by whichever thread picks it up
                    } else {
                        drop(out);
                    }
                }
                Block foreign{nullptr, 0, 0};
                {
                    std::lock_guard<std::mutex> lock(exchangeLock);
                    if (!exchange.empty()) {
                        foreign = exchange.front();
                        exchange.pop_front();
                    }
                }
                if (foreign.p != nullptr) drop(foreign);
            }
            for (const Block& b : live) drop(b);
        });
    }
    for (auto& w : workers) w.join();
    for (const Block& b : exchange) {
        EXPECT_TRUE(intact(b));
        Pool::deallocate(b.p, b.n);
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}
