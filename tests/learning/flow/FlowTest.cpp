/*
 * Drives the learning flow directly and through its facade, Orvalis4Learn, mostly with broken
 * inputs. An image goes in through inputImage, which keeps its header and a minified copy, and a
 * learning stage then checks the learn set and the image before it does any work. Failures come
 * back as a negative status and a line in the log, not as exceptions, so most tests take a log
 * mark, make one call and read the lines written since. The learn set is held through a shared
 * handle, which lets a test damage or mend the data after the flow was built.
 */
#include "learning/flow/Orvalis4Learn.h"
#include "learning/flow/PCBLearningFlow.h"

#include "tests/learning/flow/FlowTestSupport.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/results/ResultBlob.h"
#include "learning/stretching/StretchingModuleC1Gray.h"
#include "learning/stretching/StretchingModuleC3Gray.h"
#include "learning/stretching/StretchingModuleColor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

using flowtest::errorsSince;
using flowtest::logMark;
using flowtest::logSince;
using flowtest::sampleImage;
using flowtest::sampleLearnSet;

namespace {

// The order matters: size and type are compared first because OpenCV raises when != gets images
// that do not match. countNonZero takes one channel only, which limits this helper to
// single-channel data such as the result blobs.
bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

}  // namespace

TEST(Orvalis4Learn, ConstructionAndDestructionAreLogged) {
    const PCBOfflineDataRef ref = sampleLearnSet();
    // Taken after the learn set is made, so that only the facade's own lines are counted.
    const size_t mark = logMark();
    {
        // The facade sits in an inner scope so that its destructor has written its line, and
        // released the handle, before the records are read.
        Orvalis4Learn facade(ref);
        EXPECT_EQ(facade.getStatus(), 0);
        EXPECT_EQ(ref.impl.use_count(), 2);  // ours and the flow's copy of the handle
    }
    const auto records = logSince(mark);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "Orvalis4Learn");
    EXPECT_EQ(records[0].message, "V2.19.10");
    EXPECT_EQ(records[1].tag, "~Orvalis4Learn");
    EXPECT_EQ(records[1].message, "");
    // The flow and its copy of the handle are gone with the last facade.
    EXPECT_EQ(ref.impl.use_count(), 1);
}

// Copies and assignments share one flow: a call through any of them is seen
// by all, and the flow outlives the facade that made it.
TEST(Orvalis4Learn, CopiesShareStatusAndResults) {
    const PCBOfflineDataRef ref = sampleLearnSet();
    std::unique_ptr<Orvalis4Learn> first = std::make_unique<Orvalis4Learn>(ref);
    Orvalis4Learn copy(*first);
    // Starts with a flow of its own on an empty handle. Only an assignment that replaces this flow
    // lets the comparisons below hold.
    Orvalis4Learn assigned(PCBOfflineDataRef{});
    assigned = copy;
    // The image goes in through one facade and the stage runs through another, so the stage can
    // find the image only in a shared flow.
    first->inputImage(sampleImage(CV_8UC1));
    copy.learnStageOne();
    // The status must differ from the 0 of a fresh facade, otherwise the equalities below would
    // hold for separate flows too.
    EXPECT_NE(first->getStatus(), 0);
    EXPECT_EQ(copy.getStatus(), first->getStatus());
    EXPECT_EQ(assigned.getStatus(), first->getStatus());
    const cv::Mat blob = first->getSerializedResultStageOne();
    EXPECT_TRUE(sameBytes(assigned.getSerializedResultStageOne(), blob));

    first.reset();
    const size_t mark = logMark();
    assigned.learnStageOne();
    EXPECT_EQ(copy.getStatus(), assigned.getStatus());
    EXPECT_FALSE(logSince(mark).empty());
    EXPECT_TRUE(sameBytes(copy.getSerializedResultStageOne(), assigned.getSerializedResultStageOne()));
    PCBOfflineDataRef head;
    StageOneResult decoded;
    // The blob is written for a failed stage as well. It carries the status and the description of
    // the learn set, so a reader can tell which set the failure belongs to.
    ASSERT_TRUE(ResultBlob::decode(copy.getSerializedResultStageOne(), head, decoded));
    EXPECT_EQ(decoded.status, copy.getStatus());
    EXPECT_EQ(head.path3, "sample");
}

// The checks of stage one, in their order: each run mends the fault that
// stopped the one before, and each stops with one error line.
TEST(PCBLearningFlow, StageOneChecksInOrder) {
    // One row is one run of stage one: the fault that should stop it, and the change that removes
    // that fault before the next run.
    struct Step {
        const char* fault;
        int status;
        const char* message;
        std::function<void(PCBOfflineDataImpl&, PCBLearningFlow&)> mend;
    };
    const PCBOfflineDataRef ref = sampleLearnSet();
    PCBOfflineDataImpl& data = *ref.impl;
    // The faults are planted together, and the image is missing too. Each run thus meets the later
    // faults as well, and the status it returns shows which check comes first.
    data.ccdCalibration.loaded = false;
    data.board.loaded = false;
    data.board.pixelValue = 0.f;
    const Step steps[] = {
        {"calibration", -9, "error: need to invoke Orvalis4Learn::loadCCDCalibrationInfo first",
         [](PCBOfflineDataImpl& d, PCBLearningFlow&) { d.ccdCalibration.loaded = true; }},
        {"reference", -3, "error: need to invoke OrvalisImpl::loadReferenceData first",
         [](PCBOfflineDataImpl& d, PCBLearningFlow&) { d.board.loaded = true; }},
        {"image", -2, "error: inputImage is empty",
         [](PCBOfflineDataImpl&, PCBLearningFlow& f) { f.inputImage(sampleImage(CV_8UC3)); }},
        {"params", -7, "error: learn params error",
         [](PCBOfflineDataImpl& d, PCBLearningFlow&) { d.board.pixelValue = 61.7f; }},
        {"schedule", -1, "error: initSchedule failed", nullptr},
    };
    {
        // The empty handle needs a flow of its own, since there is no data behind it that a later
        // step could mend. The status is copied into the stage result even at this earliest exit.
        PCBLearningFlow invalid{PCBOfflineDataRef()};
        const size_t mark = logMark();
        invalid.learnStageOne();
        EXPECT_EQ(invalid.getStatus(), -16);
        EXPECT_EQ(errorsSince(mark), std::vector<std::string>{"error: offline data invalid"});
        EXPECT_EQ(invalid.stageOne().status, -16);
    }
    // This one flow is kept for all steps. It shares the data with the test, so mending a field
    // here is seen by the next run without building the flow again.
    PCBLearningFlow flow(ref);
    for (const Step& s : steps) {
        const size_t mark = logMark();
        flow.learnStageOne();
        EXPECT_EQ(flow.getStatus(), s.status) << s.fault;
        EXPECT_EQ(flow.stageOne().status, s.status) << s.fault;
        const auto errors = errorsSince(mark);
        ASSERT_FALSE(errors.empty()) << s.fault;
        // The stage's own line is the last one, because a step such as the schedule may log its
        // reason before it.
        EXPECT_EQ(errors.back(), s.message) << s.fault;
        const auto records = logSince(mark);
        size_t stageErrors = 0;
        // Counts only the stage's own error lines; rfind with position 0 is a test for the prefix.
        // The lines of inner steps carry another tag and are left out.
        for (const auto& r : records) stageErrors += r.tag == "learnStageOne" && r.message.rfind("error: ", 0) == 0;
        EXPECT_EQ(stageErrors, 1u) << s.fault;
        if (s.mend) s.mend(data, flow);
    }
}

// Stages two and three test the image before the reference blocks.
TEST(PCBLearningFlow, LaterStagesTestTheImageBeforeTheReference) {
    for (int stage : {2, 3}) {
        const PCBOfflineDataRef ref = sampleLearnSet();
        // No image has been handed over either, so -2 shows that the image is tested first. Stage
        // one meets the same two faults in the other order and reports -3 before -2.
        ref.impl->board.loaded = false;
        PCBLearningFlow flow(ref);
        auto run = [&] { stage == 2 ? flow.learnStageTwo() : flow.learnStageThree(); };
        run();
        EXPECT_EQ(flow.getStatus(), -2) << stage;
        // With the image in place the missing reference is the one fault left of the two.
        flow.inputImage(sampleImage(CV_8UC1));
        run();
        EXPECT_EQ(flow.getStatus(), -3) << stage;
    }
}

// Mode x channel count: the result, the exact message, and the module made.
TEST(PCBLearningFlow, InitScheduleTable) {
    struct Case {
        int mode;
        int channels;
        bool result;
        const char* message;  // nullptr: no line
        // The type of module expected after the call; nullptr means the earlier module must still
        // be there.
        const std::type_info* module;
    };
    // A wrong channel count fails the call but still swaps the module: mode 0 with one channel
    // returns false and leaves a StretchingModuleColor behind. An unknown mode is refused before
    // anything is made, so the earlier module stays.
    const Case cases[] = {
        {0, 3, true, nullptr, &typeid(StretchingModuleColor)},
        {0, 1, false, "error: image channels is 1, but stretching mode is RED_GREEN", &typeid(StretchingModuleColor)},
        {1, 3, true, nullptr, &typeid(StretchingModuleC3Gray)},
        {1, 1, false, "error: image channels is 1, but stretching mode is C3_GRAY_BIAS", &typeid(StretchingModuleC3Gray)},
        {2, 1, true, nullptr, &typeid(StretchingModuleC1Gray)},
        {2, 3, false, "error: image channels is 3, but stretching mode is C1_GRAY_BIAS", &typeid(StretchingModuleC1Gray)},
        {3, 1, false, "error: invalid stretching mode", nullptr},
        {-1, 3, false, "error: invalid stretching mode", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " x " + std::to_string(c.channels));
        PCBLearningFlow flow(sampleLearnSet());
        flow.inputImage(sampleImage(CV_8UC(c.channels)));
        LearnParams before;
        before.stretchingParams.mode = C3_GRAY_BIAS;
        // Puts a first module in place to compare with. C3_GRAY_BIAS needs three channels, so the
        // call may fail for a one-channel image, but it leaves a module there too.
        ASSERT_TRUE(flow.initSchedule(before) || c.channels != 3);
        // Used for comparing addresses only; the next call may destroy the module it points to.
        const StretchingModuleBase* previous = flow.algorithmModules().stretching.get();
        LearnParams params;
        params.stretchingParams.mode = c.mode;
        // The mark comes after the first call, whose channel error would otherwise be counted for
        // the one-channel rows.
        const size_t mark = logMark();
        EXPECT_EQ(flow.initSchedule(params), c.result);
        const auto records = logSince(mark);
        if (c.message == nullptr) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].tag, "initSchedule");
            EXPECT_EQ(records[0].message, c.message);
        }
        const StretchingModuleBase* now = flow.algorithmModules().stretching.get();
        ASSERT_NE(now, nullptr);
        if (c.module == nullptr) {
            EXPECT_EQ(now, previous);
        } else {
            // typeid is applied to the object, not to the pointer, so it names the class that was
            // made.
            EXPECT_EQ(typeid(*now), *c.module);
            EXPECT_NE(now, previous);
        }
    }
}

TEST(PCBLearningFlow, InputImageMinifiesByTheStationScale) {
    const PCBOfflineDataRef ref = sampleLearnSet();
    // Has to be set before the image is handed over, because inputImage is where the scale is
    // applied.
    ref.impl->ccdCalibration.stationJson["MinificationScale"] = 2;
    PCBLearningFlow flow(ref);
    const cv::Mat panel = sampleImage(CV_8UC3);
    flow.inputImage(panel);
    EXPECT_EQ(flow.inputImageHeader().data, panel.data);  // no pixel copy
    EXPECT_EQ(flow.minifiedImage().size(), cv::Size(48, 40));
    EXPECT_EQ(flow.minifiedImage().type(), CV_8UC3);
    EXPECT_EQ(flow.getStatus(), 0);
}

// A failure status stays until the next stage resets it.
TEST(PCBLearningFlow, InputImageLeavesAnEarlierFailureInPlace) {
    PCBLearningFlow flow(sampleLearnSet());
    flow.learnStageOne();
    ASSERT_EQ(flow.getStatus(), -2);
    // The image is accepted, yet the status is still the stage's -2. After a failed stage, the
    // status read here does not tell whether inputImage worked.
    flow.inputImage(sampleImage(CV_8UC1));
    EXPECT_EQ(flow.getStatus(), -2);
}

// Faults of the inputs end the call with a status and one error line; none
// throws out of the library.
TEST(PCBLearningFlow, InputImageFaultsEndWithTheirStatus) {
    struct Case {
        const char* fault;
        std::function<void(PCBOfflineDataImpl&)> damage;
        cv::Mat image;
        int status;
        const char* messageStart;
    };
    // At scale 4 the 3 x 2 image would shrink to 0 x 0, since 3 / 4 and 2 / 4 round down to 0. It
    // shares status -2 with the empty image, and the message tells them apart. The pixel size
    // plays no part in shrinking, but one unreadable value fails the whole calibration, so the
    // image is refused with -9.
    const Case cases[] = {
        {"empty image at scale 2", [](PCBOfflineDataImpl& d) { d.ccdCalibration.stationJson["MinificationScale"] = 2; },
         cv::Mat(), -2, "error: inputImage is empty"},
        {"image smaller than the scale", [](PCBOfflineDataImpl& d) { d.ccdCalibration.stationJson["MinificationScale"] = 4; },
         cv::Mat(2, 3, CV_8UC1, cv::Scalar(9)), -2, "error: minify: "},
        {"scale of the wrong type", [](PCBOfflineDataImpl& d) { d.ccdCalibration.stationJson["MinificationScale"] = "two"; },
         sampleImage(CV_8UC1), -9, "error: calibration invalid: "},
        {"pixel size of the wrong type", [](PCBOfflineDataImpl& d) { d.ccdCalibration.ccdJson["pixelSize"] = "fine"; },
         sampleImage(CV_8UC1), -9, "error: calibration invalid: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const PCBOfflineDataRef ref = sampleLearnSet();
        c.damage(*ref.impl);
        PCBLearningFlow flow(ref);
        const size_t mark = logMark();
        EXPECT_NO_THROW(flow.inputImage(c.image));
        EXPECT_EQ(flow.getStatus(), c.status);
        const auto records = logSince(mark);
        // Counts lines of all kinds, not just errors, so a refused image may write nothing besides
        // its one error.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag, "inputImage");
        EXPECT_EQ(records[0].message.rfind(c.messageStart, 0), 0u) << records[0].message;
        EXPECT_TRUE(flow.minifiedImage().empty());
    }
}

// A panel the minifier refuses after a good one: the next stage must not
// learn the earlier panel and call that a success.
TEST(PCBLearningFlow, RefusedImageReplacesTheEarlierOne) {
    struct Case {
        const char* what;
        int scale;
        cv::Mat image;
    };
    // The first two shrink to nothing: 1 / 2, 2 / 4 and 3 / 4 are all 0. The third is large enough
    // and is refused for its signed depth instead.
    const Case cases[] = {
        {"1 x 1 at scale 2", 2, cv::Mat(1, 1, CV_8UC1, cv::Scalar(9))},
        {"2 x 3 at scale 4", 4, cv::Mat(2, 3, CV_8UC1, cv::Scalar(9))},
        {"signed 8-bit at scale 2", 2, cv::Mat(80, 96, CV_8SC1, cv::Scalar(9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PCBOfflineDataRef ref = sampleLearnSet();
        ref.impl->ccdCalibration.stationJson["MinificationScale"] = c.scale;
        PCBLearningFlow flow(ref);
        flow.inputImage(sampleImage(CV_8UC1));
        ASSERT_FALSE(flow.minifiedImage().empty());
        flow.learnStageOne();
        // The good panel got past the image check, so the -2 further down comes from the refused
        // one.
        ASSERT_NE(flow.getStatus(), -2);
        flow.inputImage(c.image);
        EXPECT_EQ(flow.getStatus(), -2);
        EXPECT_TRUE(flow.minifiedImage().empty());
        // The header is replaced although the image was refused, and only the minified image is
        // cleared. The stage therefore goes by the minified image: it reports an empty input while
        // the header still has pixels.
        EXPECT_EQ(flow.inputImageHeader().data, c.image.data);
        const size_t mark = logMark();
        flow.learnStageOne();
        EXPECT_EQ(flow.getStatus(), -2);
        EXPECT_EQ(errorsSince(mark), std::vector<std::string>{"error: inputImage is empty"});
    }
}

// Without a learn set the call stops before it stores anything, so even the header stays empty.
// This differs from an image the minifier refuses, whose header is kept.
TEST(PCBLearningFlow, InputImageOnAnInvalidLearnSet) {
    PCBLearningFlow flow{PCBOfflineDataRef()};
    const size_t mark = logMark();
    flow.inputImage(sampleImage(CV_8UC1));
    EXPECT_EQ(flow.getStatus(), -16);
    EXPECT_TRUE(flow.inputImageHeader().empty());
    EXPECT_TRUE(flow.minifiedImage().empty());
    EXPECT_EQ(errorsSince(mark), std::vector<std::string>{"error: offline data invalid"});
}

// A calibration that stops reading after the image was handed over ends the
// stage with the calibration status.
TEST(PCBLearningFlow, StageOneWithACalibrationOfTheWrongType) {
    const PCBOfflineDataRef ref = sampleLearnSet();
    PCBLearningFlow flow(ref);
    flow.inputImage(sampleImage(CV_8UC1));
    // Damaged after inputImage, which has already read the calibration with success, so the stage
    // must read it again to notice. The calibration still counts as loaded; -9 comes from the
    // array in place of a number, and the message tells this from the -9 for a calibration that
    // was not loaded.
    ref.impl->ccdCalibration.ccdJson["xOffset"] = nlohmann::json::array({1, 2});
    const size_t mark = logMark();
    EXPECT_NO_THROW(flow.learnStageOne());
    EXPECT_EQ(flow.getStatus(), -9);
    const auto errors = errorsSince(mark);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("error: calibration invalid: ", 0), 0u) << errors[0];
}

// OpenCV raises on a 16-bit gray image in the corner match; the stage ends
// with the alignment status and one single-line error, nothing escapes.
TEST(PCBLearningFlow, OpenCvExceptionInAStepEndsTheStageWithItsStatus) {
    const PCBOfflineDataRef ref = sampleLearnSet();
    // RED_GREEN expects three channels and the image below has three, so the schedule is accepted.
    // With a mismatch the stage would stop there with -1 and not reach the alignment.
    ref.impl->learnParams.stretchingMode = OptionalValue<std::string>("RED_GREEN");
    PCBLearningFlow flow(ref);
    flow.inputImage(sampleImage(CV_16UC3));
    const size_t mark = logMark();
    EXPECT_NO_THROW(flow.learnStageOne());
    EXPECT_EQ(flow.getStatus(), -5);
    EXPECT_EQ(flow.stageOne().status, -5);
    const auto errors = errorsSince(mark);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("error: alignment: ", 0), 0u) << errors[0];
    // The error is also the last line of the log, so the stage writes nothing more after it has
    // failed.
    EXPECT_EQ(logSince(mark).back().message, errors[0]);
}
