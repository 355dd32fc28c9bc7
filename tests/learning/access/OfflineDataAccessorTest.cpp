#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageThreeOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageTwoOfflineDataAccessor.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/zfilelog/ZFilelog.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <typeinfo>

using namespace std::chrono_literals;

namespace {

PCBOfflineDataRef handle(int kind, std::shared_ptr<PCBOfflineDataImpl> impl) {
    return PCBOfflineDataRef(1, "a", "b", "c", kind, std::move(impl));
}

// Lines holding `text` written after the first `before` lines. Other test
// processes share the log file, so callers ask for at least their own lines.
size_t countNewLines(size_t before, const std::string& text) {
    const auto lines = systemLogLines();
    size_t found = 0;
    for (size_t i = before; i < lines.size(); ++i) found += lines[i].find(text) != std::string::npos;
    return found;
}

// Whether the accessor type holds the lock while alive, judged by a writer.
template <typename Accessor>
void expectValidity(int kind, bool withImpl, bool expectValid, bool expectLocked) {
    auto impl = std::make_shared<PCBOfflineDataImpl>();
    const PCBOfflineDataRef ref = handle(kind, withImpl ? impl : nullptr);
    {
        Accessor accessor(ref);
        EXPECT_EQ(accessor.valid(), expectValid) << "kind " << kind << " impl " << withImpl;
        const bool writerGotIn = impl->lock.try_lock();
        EXPECT_EQ(writerGotIn, !expectLocked) << "kind " << kind << " impl " << withImpl;
        if (writerGotIn) impl->lock.unlock();
    }
    // Whatever the accessor took, it gave back.
    ASSERT_TRUE(impl->lock.try_lock());
    impl->lock.unlock();
}

}  // namespace

TEST(OfflineDataAccessor, ValidityTable) {
    struct Row {
        int kind;
        bool withImpl;
        bool learnValid, stageTwoValid, stageThreeValid;
        bool locked;
    };
    const Row rows[] = {
        {4, false, false, false, false, false},  // empty handle: nothing taken
        {4, true, true, false, false, true},
        {5, true, false, true, false, true},  // wrong kind still takes and releases the lock
        {6, true, false, false, true, true},
        {0, true, false, false, false, true},
    };
    for (const Row& r : rows) {
        expectValidity<PCBLearnOfflineDataAccessor>(r.kind, r.withImpl, r.learnValid, r.locked);
        expectValidity<PCBLearnStageTwoOfflineDataAccessor>(r.kind, r.withImpl, r.stageTwoValid, r.locked);
        expectValidity<PCBLearnStageThreeOfflineDataAccessor>(r.kind, r.withImpl, r.stageThreeValid, r.locked);
    }
}

TEST(OfflineDataAccessor, GettersReturnTheBlocksOfTheDataSet) {
    auto impl = std::make_shared<PCBOfflineDataImpl>();
    PCBLearnOfflineDataAccessor accessor(handle(4, impl));
    ASSERT_TRUE(accessor.valid());
    EXPECT_EQ(accessor.getCCDCalibrationInfo(), &impl->ccdCalibration);
    EXPECT_EQ(accessor.getReferenceTargets(), &impl->referenceTargets);
    EXPECT_EQ(accessor.getRegistrationTargets(), &impl->registrationTargets);
    EXPECT_EQ(accessor.getComplementTargets(), &impl->complementTargets);
    EXPECT_EQ(accessor.getReferenceImage(), &impl->referenceImage);
    EXPECT_EQ(accessor.getCriticalImage(), &impl->criticalImage);
    EXPECT_EQ(accessor.getBoardInfo(), &impl->board);
    EXPECT_EQ(accessor.getLearnParams(), &impl->learnParams);
}

// A handle fetched inline (loader.getOfflineData4LearnStageThree(id)) is a
// temporary and the only owner of its data set: the accessor keeps the data
// set alive, so its reads and its final unlock touch live memory.
TEST(OfflineDataAccessor, AccessorFromATemporaryHandleKeepsTheDataSetAlive) {
    std::weak_ptr<PCBOfflineDataImpl> watch;
    auto temporary = [&watch] {
        auto impl = std::make_shared<PCBOfflineDataImpl>();
        impl->stageTwoResult.status = 2;
        watch = impl;
        return handle(6, impl);
    };
    {
        PCBLearnStageThreeOfflineDataAccessor accessor(temporary());
        ASSERT_FALSE(watch.expired());
        ASSERT_TRUE(accessor.valid());
        EXPECT_EQ(accessor.getStageTwoResult()->status, 2);
    }
    EXPECT_TRUE(watch.expired());
}

TEST(OfflineDataAccessor, GetterOnAnInvalidAccessorLogsAndReturnsNull) {
    auto impl = std::make_shared<PCBOfflineDataImpl>();
    const std::string tag = std::string("[") + typeid(PCBLearnOfflineDataAccessor*).name() + "] ";
    for (const PCBOfflineDataRef& ref : {handle(4, nullptr), handle(5, impl)}) {
        const size_t before = systemLogLines().size();
        PCBLearnOfflineDataAccessor accessor(ref);
        EXPECT_EQ(accessor.getBoardInfo(), nullptr);
        EXPECT_EQ(accessor.getLearnParams(), nullptr);
        EXPECT_GE(countNewLines(before, tag + "error: offline dataset invalid!"), 2u);
    }
    PCBLearnStageTwoOfflineDataAccessor stageTwo(handle(4, impl));
    const size_t before = systemLogLines().size();
    EXPECT_FALSE(stageTwo.checkValid());
    EXPECT_GE(countNewLines(before, std::string("[") + typeid(PCBLearnStageTwoOfflineDataAccessor*).name() +
                                       "] error: offline dataset invalid!"),
              1u);
}

// The shared lock is taken nested on one thread and from OpenMP workers while
// the caller holds it; a writer that waits meanwhile must not block them.
TEST(OfflineDataAccessor, NestedAndParallelAccessorsFinishWhileAWriterWaits) {
    auto impl = std::make_shared<PCBOfflineDataImpl>();
    impl->board.windows.resize(64);
    const PCBOfflineDataRef ref = handle(4, impl);

    std::optional<PCBLearnOfflineDataAccessor> outer;
    outer.emplace(ref);
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        impl->lock.lock();
        writerIn = true;
        impl->lock.unlock();
    });
    std::this_thread::sleep_for(30ms);

    auto work = std::async(std::launch::async, [&] {
        std::atomic<int> seen{0};
        const int n = static_cast<int>(impl->board.windows.size());
#pragma omp parallel for schedule(static) num_threads(8)
        for (int i = 0; i < n; ++i) {
            PCBLearnOfflineDataAccessor a(ref);
            PCBLearnOfflineDataAccessor b(ref);  // nested on the worker
            if (a.valid() && b.valid() && a.getBoardInfo() == b.getBoardInfo() &&
                static_cast<int>(a.getBoardInfo()->windows.size()) == n) {
                ++seen;
            }
        }
        return seen.load();
    });
    ASSERT_EQ(work.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(work.get(), 64);
    {
        PCBLearnOfflineDataAccessor nested(ref);  // nested on the caller's thread
        EXPECT_TRUE(nested.valid());
    }
    EXPECT_FALSE(writerIn);
    outer.reset();  // the last reader leaves
    writer.join();
    EXPECT_TRUE(writerIn);
}
