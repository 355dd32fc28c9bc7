#include "tests/foundation/memory/PoolTestSupport.h"

#include "foundation/memory/PoolArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PoolArena, RoundsRequestsUpToEightBytes) {
    EXPECT_EQ(PoolArena::roundUp8(1), 8u);
    EXPECT_EQ(PoolArena::roundUp8(8), 8u);
    EXPECT_EQ(PoolArena::roundUp8(9), 16u);
    EXPECT_EQ(PoolArena::roundUp8(10485760), 10485760u);
}

// The arena takes its chunk in init but is published as active only when
// its owner says so, after everything the active pool needs exists.
TEST(PoolArena, InitTakesTheChunkButDoesNotPublish) {
    PoolArena arena;
    EXPECT_TRUE(arena.isReleased());
    EXPECT_FALSE(arena.init(0));
    EXPECT_TRUE(arena.isReleased());
    ASSERT_TRUE(arena.init(64));
    EXPECT_TRUE(arena.isReleased());
    arena.activate();
    EXPECT_FALSE(arena.isReleased());
    arena.release();
    EXPECT_TRUE(arena.isReleased());
}

// A 64-byte first chunk: 8 bytes of link, then bumps of 8 and 8 bytes; a
// 100-byte request no longer fits, so a 1 GiB chunk is taken (then 3 more
// bytes bump 8 from it) and the first
// chunk's rest abandoned. Summary: 64 + 1 GiB taken, 1 GiB - 8 - 104 - 8 left.
TEST(PoolArena, BumpsWithinAChunkAndChainsANewOneWhenFull) {
    ScopedWorkingDirectory privateLog;
    const std::string summary = "running space:1073741888 remain:1073741704";
    const size_t before = systemLogRecords(summary).size();
    PoolArena arena;
    ASSERT_TRUE(arena.init(64));
    arena.activate();
    char* a = static_cast<char*>(arena.malloc(1));
    char* b = static_cast<char*>(arena.malloc(5));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(arena.totalBytes(), 64u);

    char* c = static_cast<char*>(arena.malloc(100));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c + 104 <= a - 8 || c >= a + 56) << "the new block must lie outside the first chunk";
    EXPECT_EQ(arena.totalBytes(), 64u + PoolArena::kMinChunkBytes);
    std::memset(c, 1, 100);
    char* d = static_cast<char*>(arena.malloc(3));
    EXPECT_EQ(d - c, 104);

    arena.release();
    EXPECT_TRUE(arena.isReleased());
    EXPECT_EQ(arena.totalBytes(), 64u + PoolArena::kMinChunkBytes) << "kept until the next init";
    EXPECT_EQ(systemLogRecords(summary).size(), before + 1);
}

TEST(PoolArena, ReleaseWithoutChunkReportsNoRest) {
    ScopedWorkingDirectory privateLog;
    const size_t before = systemLogRecords("[release] running space:0 remain:0").size();
    PoolArena arena;
    arena.release();
    EXPECT_EQ(systemLogRecords("[release] running space:0 remain:0").size(), before + 1);
}
