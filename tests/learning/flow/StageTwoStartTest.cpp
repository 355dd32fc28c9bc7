#include "learning/flow/PCBLearningFlow.h"

#include "tests/learning/flow/FlowTestSupport.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/results/ResultBlob.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using flowtest::errorsSince;
using flowtest::logMark;
using flowtest::logSince;
using flowtest::storeStageOne;

// The first part of stage two: the stored stage-one result, alignment from
// its corner match, registration.

namespace {

// The small board's learn set with a result store of its own.
PCBOfflineDataRef withStore(const board::SyntheticBoard& b, const std::string& name) {
    PCBOfflineDataRef ref = b.learnSet;
    ref.path2 = (std::filesystem::current_path() / name).string();
    return ref;
}

// A record of this stage since the mark.
bool logged(size_t mark, const std::string& message) { return flowtest::logged(mark, "learnStageTwo", message); }

}  // namespace

TEST(StageTwoStart, WithoutAStoredStageOneTheResultDataIsInvalid) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    PCBLearningFlow flow(withStore(b, "empty-store"));
    flow.inputImage(b.panel);
    const size_t mark = logMark();
    flow.learnStageTwo();
    EXPECT_EQ(flow.getStatus(), -16);
    std::vector<std::string> mine;
    for (const auto& r : logSince(mark))
        if (r.tag == "learnStageTwo" && r.message.rfind("error: ", 0) == 0) mine.push_back(r.message);
    EXPECT_EQ(mine, std::vector<std::string>{"error: learn result data invalid"});
    EXPECT_EQ(flow.stageTwo().status, -16);
}

// Only a finished stage one goes on: a stored error passes through, a reset
// (0) or interrupted (1) stage one is no result (-16); both after the load
// error line.
TEST(StageTwoStart, StoredStageOneStatusOtherThanFinishedEndsTheStage) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const struct {
        int stored;
        int status;
    } cases[] = {{0, -16}, {1, -16}, {-8, -8}, {-15, -15}, {-5, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const PCBOfflineDataRef ref = withStore(b, "store" + std::to_string(c.stored + 100));
        StageOneResult one;
        one.status = c.stored;
        ASSERT_TRUE(ResultStore(ref.path2).put(ResultBlob::encode(ref, one)));
        PCBLearningFlow flow(ref);
        flow.inputImage(b.panel);
        const size_t mark = logMark();
        flow.learnStageTwo();
        EXPECT_EQ(flow.getStatus(), c.status);
        EXPECT_EQ(flow.stageTwo().status, c.status);
        EXPECT_EQ(errorsSince(mark), std::vector<std::string>{"error: load learn stage one result error"});
        EXPECT_FALSE(logged(mark, "learn stage two input checked"));
    }
}

// A stored stage one whose status is no status value (here one flipped bit
// of Finished) is malformed data, not an earlier stage's failure to pass on.
TEST(StageTwoStart, StoredStageOneWithAFlippedStatusBitIsInvalidData) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-flipped-status");
    storeStageOne(ref, b.panel);
    const cv::Mat stored = ResultStore(ref.path2).get(ResultBlob::StageOne, ref.path3, ref.id);
    PCBOfflineDataRef head;
    StageOneResult one;
    ASSERT_TRUE(ResultBlob::decode(stored, head, one));
    ASSERT_EQ(one.status, Finished);
    one.status ^= INT_MIN;
    const cv::Mat flipped = ResultBlob::encode(head, one);
    ASSERT_EQ(cv::norm(stored, flipped, cv::NORM_HAMMING), 1.0);
    {
        // Written past the store, which would refuse it.
        const std::string file = ref.path2 + "/" + ref.path3 + "." + std::to_string(ref.id) + ".stage1.blob";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flipped.data), static_cast<std::streamsize>(flipped.total()));
        ASSERT_TRUE(out.good());
    }
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    const size_t mark = logMark();
    flow.learnStageTwo();
    EXPECT_EQ(flow.getStatus(), DataInvalid);
    EXPECT_EQ(flow.stageTwo().status, DataInvalid);
    EXPECT_TRUE(flowtest::logged(mark, "PCBOfflineData2",
                                 "error: stored stage-1 result of " + ref.path3 + " station " + std::to_string(ref.id) +
                                     " is malformed"));
    EXPECT_TRUE(logged(mark, "error: learn result data invalid"));
}

// The align matcher's codes become the stage's statuses.
TEST(StageTwoStart, AlignmentOutcomes) {
    struct Case {
        const char* what;
        std::function<void(PCBOfflineDataImpl&, cv::Mat&)> change;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no align targets",
         [](PCBOfflineDataImpl& d, cv::Mat&) {
             AlignTargetSet& t = d.referenceTargets.targets;
             t.type0Targets.clear();
             t.type1Targets.clear();
             t.type2Targets.clear();
         },
         -4, "error: learn stage two align have no targets"},
        {"blank panel", [](PCBOfflineDataImpl&, cv::Mat& panel) { panel.setTo(cv::Scalar::all(120)); }, -5,
         "error: learn stage two align match failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const board::SyntheticBoard b = flowtest::smallBoard();
        const PCBOfflineDataRef ref = withStore(b, std::string("store-") + c.what);
        storeStageOne(ref, b.panel);
        cv::Mat panel = b.panel.clone();
        c.change(*ref.impl, panel);
        PCBLearningFlow flow(ref);
        flow.inputImage(panel);
        const size_t mark = logMark();
        flow.learnStageTwo();
        EXPECT_EQ(flow.getStatus(), c.status);
        EXPECT_TRUE(logged(mark, c.message));
        EXPECT_FALSE(flow.stageTwo().registrationPairs.has);
    }
}

// Registration that cannot pair anything ends the stage with the
// registration status and one error line, before the core library's
// assertions would throw: no targets at all, none found in the image, or
// a registrator scale that makes every template larger than the image.
TEST(StageTwoStart, RegistrationFailureEndsTheStage) {
    struct Case {
        const char* what;
        std::function<void(PCBOfflineDataImpl&)> change;
        const char* message;
        bool pairsStored;
    };
    const Case cases[] = {
        {"no targets", [](PCBOfflineDataImpl& d) { d.registrationTargets.targets.clear(); },
         "error: learn stage two registration have no targets", false},
        {"targets off the board",
         [](PCBOfflineDataImpl& d) {
             for (RefTarget& r : d.registrationTargets.targets) r.refLoc += cv::Point(40000, 40000);
         },
         "error: learn stage two registration match failed", true},
        {"tiny registrator scale",
         [](PCBOfflineDataImpl& d) { d.learnParams.registratorScale = OptionalValue<float>(1e-6f); },
         "error: learn stage two registration match failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const board::SyntheticBoard b = flowtest::smallBoard();
        const PCBOfflineDataRef ref = withStore(b, std::string("store-noreg-") + c.what);
        storeStageOne(ref, b.panel);
        c.change(*ref.impl);
        PCBLearningFlow flow(ref);
        flow.inputImage(b.panel);
        const size_t mark = logMark();
        EXPECT_NO_THROW(flow.learnStageTwo());
        EXPECT_EQ(flow.getStatus(), -5);
        EXPECT_EQ(errorsSince(mark), std::vector<std::string>{c.message});
        EXPECT_EQ(flow.stageTwo().registrationPairs.has, c.pairsStored);
        EXPECT_FALSE(logged(mark, "learn stage two registrator OK"));
    }
}

// On the generated board the stage gets through alignment and registration
// (and on to its end);
// the pairs it keeps lie where the generator's affine puts them, to the
// 2.5 px per axis the registration reaches on generated rings (see
// tests/integration), 3.5 px in all.
TEST(StageTwoStart, RegistersTheGeneratedBoard) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-ok");
    storeStageOne(ref, b.panel);
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    const size_t mark = logMark();
    flow.learnStageTwo();
    EXPECT_EQ(flow.getStatus(), 2);
    EXPECT_TRUE(logged(mark, "learn stage two align OK"));
    EXPECT_TRUE(logged(mark, "learn stage two registrator OK"));
    EXPECT_TRUE(errorsSince(mark).empty());
    ASSERT_TRUE(flow.stageTwo().registrationPairs.has);
    const std::vector<PairedTarget> pairs = flow.stageTwo().registrationPairs.value();
    EXPECT_EQ(pairs.size(), b.learnSet.impl->registrationTargets.targets.size());
    for (const PairedTarget& p : pairs) {
        const cv::Matx23d& m = b.refToOnline;
        const cv::Point2f truth(static_cast<float>(m(0, 0) * p.refPt.x + m(0, 1) * p.refPt.y + m(0, 2)),
                                static_cast<float>(m(1, 0) * p.refPt.x + m(1, 1) * p.refPt.y + m(1, 2)));
        EXPECT_LE(cv::norm(p.onlinePt - truth), 3.5) << p.refPt;
    }
    EXPECT_EQ(flow.algorithmModules().mapper->getTargets().size(), pairs.size());
    EXPECT_GT(flow.context().onlineValidRect.area(), 0.f);
}
