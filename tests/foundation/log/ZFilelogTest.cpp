/*
 * Writes records through the static put and sync calls of the logger, then reads the resulting
 * files back line by line. Tests that log in their own process call sync before reading, while the
 * exit test instead waits for a child process to end. The working directory is state shared by the
 * whole process, so the tests that change it put it back before checking the lines they read.
 */
#include "platform/zfilelog/ZFilelog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file that can't be opened gives an empty vector, so a missing log shows up in the callers as a
// wrong line count.
std::vector<std::string> readLines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ZFilelog, CreatesMissingFolderAndKeepsTagAndMessage) {
    const TempFolder dir("zfilelog_test");
    const std::string file = (dir / "nested/log.txt").string();
    ZFilelog::put(file, "release", "running space:3221225472 remain:10");
    ZFilelog::put(file, "Orvalis4Learn", "");
    ZFilelog::put(file, "Orvalis4Learn", "");
    ZFilelog::sync();
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("[release] running space:3221225472 remain:10"), std::string::npos);
    // An empty message stays a record of its own, and repeats are not merged.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 16), "[Orvalis4Learn] ");
    // 16 is the 13 characters of the tag, its two brackets and the trailing space that stays when
    // the message is empty.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 16), "[Orvalis4Learn] ");
}

TEST(ZFilelog, ConcurrentPutsArriveWholeAndInThreadOrder) {
    const TempFolder dir("zfilelog_test");
    const std::string file = (dir / "log.txt").string();
    const int threads = 16;
    const int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop changes it while workers run; file can be a reference since
        // the joins below come before it goes out of scope.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                ZFilelog::put(file, "t" + std::to_string(t), "seq " + std::to_string(i) + " end");
            }
        });
    }
    for (auto& w : workers) w.join();
    ZFilelog::sync();

    // A thread's entry starts at 0 on first access, so its first record in the file must be seq 0.
    std::map<int, int> next;
    int total = 0;
    for (const auto& line : readLines(file)) {
        const size_t open = line.find("[t");
        ASSERT_NE(open, std::string::npos) << line;
        // stoi stops at the first non-digit: "[t12] seq 7 end" gives thread 12 here and index 7
        // below.
        const int thread = std::stoi(line.substr(open + 2));
        const size_t seq = line.find("] seq ");
        ASSERT_NE(seq, std::string::npos) << line;
        const int index = std::stoi(line.substr(seq + 6));
        ASSERT_EQ(line.substr(line.size() - 4), " end") << line;
        EXPECT_EQ(index, next[thread]) << "thread " << thread;
        // Continues from the index found, so one gap is reported once: after 3, a 5 fails, then 6
        // is expected.
        next[thread] = index + 1;
        ++total;
    }
    // Catches records lost at the end of a thread's sequence, which the order check can't notice;
    // 16 * 500 = 8000 are due.
    EXPECT_EQ(total, threads * perThread);
}

TEST(ZFilelog, UnwritableFileIsDroppedSilently) {
    // Folders can't be created under /proc, even by root, so this path fails for every user.
    EXPECT_NO_THROW(ZFilelog::put("/proc/no_such_dir/log.txt", "tag", "message"));
    EXPECT_NO_THROW(ZFilelog::sync());
}

TEST(ZFilelog, TwoArgumentPutWritesTheSystemLog) {
    const TempFolder dir("zfilelog_test");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(::chdir(dir.string().c_str()), 0);
    ZFilelog::put("learnStageTwo", "learn stage two start");
    ZFilelog::sync();
    // The path is relative, so the file must be read before the old directory is restored.
    const auto lines = readLines("DebugMessage/Orvalis.log");
    ASSERT_EQ(::chdir(old), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[learnStageTwo] learn stage two start"), std::string::npos);
}

TEST(ZFilelog, RelativeFileFollowsTheWorkingDirectory) {
    const TempFolder first("zfilelog_test");
    const TempFolder second("zfilelog_test");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(::chdir(first.string().c_str()), 0);
    ZFilelog::put("rel/log.txt", "tag", "in first");
    ASSERT_EQ(::chdir(second.string().c_str()), 0);
    // No sync separates the two puts, so the same relative name must be tied to the directory
    // current at each put, not at a later write.
    ZFilelog::put("rel/log.txt", "tag", "in second");
    ZFilelog::sync();
    ASSERT_EQ(::chdir(old), 0);
    const auto a = readLines((first / "rel/log.txt").string());
    const auto b = readLines((second / "rel/log.txt").string());
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0].find("in first"), std::string::npos);
    EXPECT_NE(b[0].find("in second"), std::string::npos);
}

namespace {

// Logs from its destructor, as an object of static storage does at exit.
struct LogsWhenDestroyed {
    std::string file;
    ~LogsWhenDestroyed() { ZFilelog::put(file, "atExit", "last record"); }
};

}  // namespace

// A static object built before the first record is destroyed after the
// logger's own statics; its record must still reach the file.
TEST(ZFilelog, RecordsFromStaticDestructorsAtExitArrive) {
    // A fresh process, in which the logger has not been built yet; it runs
    // this test again under another process id, so the file is named from
    // the working directory, which it shares.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string file = "zfilelog_exit_test/log.txt";
    // Lines left by an earlier run would break the count of two below.
    if (!testing::internal::InDeathTestChild()) std::remove(file.c_str());
    EXPECT_EXIT(
        {
            static LogsWhenDestroyed late{file};
            ZFilelog::put(file, "first", "record");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // EXPECT_EXIT has waited for the child to end, so its exit-time record is due in the file
    // without a sync here.
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[first] record"), std::string::npos);
    EXPECT_NE(lines[1].find("[atExit] last record"), std::string::npos);
}
