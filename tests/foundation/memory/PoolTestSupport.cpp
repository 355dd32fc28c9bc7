#include "tests/foundation/memory/PoolTestSupport.h"

#include "platform/zfilelog/ZFilelog.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

ScopedWorkingDirectory::ScopedWorkingDirectory() : dir_("orvalis_pool_test") {
    char old[4096];
    if (::getcwd(old, sizeof(old)) != nullptr) previous_ = old;
    EXPECT_EQ(::chdir(dir_.string().c_str()), 0);
}

// Back to the old folder first: the temp folder goes after this body.
ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    if (!previous_.empty()) {
        EXPECT_EQ(::chdir(previous_.c_str()), 0);
    }
}

std::vector<std::string> systemLogRecords(const std::string& needle) {
    ZFilelog::sync();
    std::ifstream in("DebugMessage/Orvalis.log");
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) records.push_back(line);
    }
    return records;
}

#if defined(__SANITIZE_ADDRESS__)
// Let a refused allocation come back as null instead of aborting, so a
// refused first chunk leaves the pool inactive (and its tests skipped) and
// the allocator's bad_alloc path can be exercised.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
