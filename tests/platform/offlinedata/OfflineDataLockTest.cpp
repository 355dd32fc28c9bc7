#include "platform/offlinedata/OfflineDataLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

TEST(OfflineDataLock, ExclusiveOnlyWhenNoReaderAndNoWriter) {
    OfflineDataLock lock;
    lock.lock_shared();
    lock.lock_shared();
    EXPECT_FALSE(lock.try_lock());
    lock.unlock_shared();
    EXPECT_FALSE(lock.try_lock());
    lock.unlock_shared();
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock_shared());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

// A waiting writer must not block a reader: a thread that already holds the
// lock shared takes it again, which a writer-preferring lock would deadlock.
TEST(OfflineDataLock, NestedReaderPassesAWaitingWriter) {
    OfflineDataLock lock;
    lock.lock_shared();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.lock();
        writerIn = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(50ms);  // let the writer queue up
    EXPECT_FALSE(writerIn);
    auto nested = std::async(std::launch::async, [&] {
        lock.lock_shared();  // another reader while the writer waits
        lock.unlock_shared();
    });
    ASSERT_EQ(nested.wait_for(5s), std::future_status::ready);
    lock.lock_shared();  // nested on this thread
    lock.unlock_shared();
    EXPECT_FALSE(writerIn);
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(writerIn);
}

TEST(OfflineDataLock, ReaderWaitsForAHoldingWriter) {
    OfflineDataLock lock;
    lock.lock();
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        lock.lock_shared();
        readerIn = true;
        lock.unlock_shared();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(readerIn);
    lock.unlock();
    reader.join();
    EXPECT_TRUE(readerIn);
}
