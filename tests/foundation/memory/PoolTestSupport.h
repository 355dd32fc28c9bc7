#pragma once

#include "foundation/memory/ClassPageThreadPool.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs each test inside one active period of the process-wide pool. The
// first chunk is 3 GiB of address space; when the heap (or a sanitizer's
// allocator) refuses it, the pool stays inactive and the test is skipped.
class ActivePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClassPageThreadPool::init();
        started_ = true;
        if (!ClassPageThreadPool::isActive()) {
            GTEST_SKIP() << "the heap refused the pool's 3 GiB first chunk; active-pool behaviour not tested";
        }
    }

    void TearDown() override {
        if (started_) ClassPageThreadPool::release();
    }

private:
    bool started_ = false;
};

// Moves the process into a fresh temporary directory for the scope, so that
// the system log written there is this test's alone (test processes run in
// parallel from the same build directory).
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory();
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::string previous_;
    TempFolder dir_;
};

// The records of the system log (DebugMessage/Orvalis.log below the working
// directory) that contain `needle`, after a sync.
std::vector<std::string> systemLogRecords(const std::string& needle);
