#include "learning/flow/Orvalis4Learn.h"
#include "learning/flow/PCBLearningFlow.h"

#include "tests/learning/flow/FlowTestSupport.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/results/ResultBlob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using flowtest::errorsSince;
using flowtest::logMark;
using flowtest::logSince;
using flowtest::onlineTopLeft;
using flowtest::smallBoard;

namespace {

// The corner target is matched once, in the quarter-size image: its online
// top-left is a cell of that score map, 4 online pixels. The best cell lies
// within half a cell (2) of the truth; the stage takes the centre of the box
// of cells above 0.9 of the best, its half width truncated, so a box of two
// cells gives the second, one cell (4) past the best. Per axis: 6 pixels.
constexpr float kCornerTolerance = 6.f;

const unsigned kSeeds[] = {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u};

struct Scores {
    float normalCorner, invertedCorner, normalAlign, invertedAlign;
};

}  // namespace

// The polarity decision over the scores of the two passes.
TEST(StageOne, ScoreTable) {
    struct Case {
        Scores s;
        bool passes;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{0.f, 0.f, 3.f, 2.f}, false, -8, "error: targets top left match error"},
        {{0.f, 0.9f, 3.f, 2.f}, false, -8, "error: targets top left match error"},  // never anchors at (0, 0)
        {{-0.2f, 0.9f, 3.f, 2.f}, false, -8, "error: targets top left match error"},
        {{0.9f, 0.f, 0.f, 0.f}, false, -5, "error: targets match error"},
        {{0.9f, 0.9f, 0.f, 2.f}, false, -15, "error: polarity inversion"},
        {{0.9f, 0.9f, 2.f, 2.5f}, false, -15, "error: polarity inversion"},
        {{0.9f, 0.9f, 2.5f, 2.5f}, true, 0, nullptr},  // equal scores pass; the status is left alone
        {{0.9f, 0.f, 3.f, 0.f}, true, 0, nullptr},
        {{0.9f, 0.9f, 3.f, 2.9f}, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.s.normalCorner) + " " + std::to_string(c.s.invertedCorner) + " " +
                     std::to_string(c.s.normalAlign) + " " + std::to_string(c.s.invertedAlign));
        PCBLearningFlow flow(flowtest::sampleLearnSet());
        flow.beginStage(PCBLearningFlow::kStageOne);
        PCBLearningFlow::AlignPass normal, inverted;
        normal.cornerScore = c.s.normalCorner;
        inverted.cornerScore = c.s.invertedCorner;
        normal.alignScore = c.s.normalAlign;
        inverted.alignScore = c.s.invertedAlign;
        const size_t mark = logMark();
        EXPECT_EQ(flow.judgeAlignment(normal, inverted), c.passes);
        EXPECT_EQ(flow.getStatus(), c.status);
        const auto records = logSince(mark);
        if (c.message == nullptr) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].tag, "learnStageOne");
            EXPECT_EQ(records[0].message, c.message);
        }
    }
}

// Without a corner record for the align type both passes score 0 and say why.
TEST(StageOne, MissingCornerTargetScoresZero) {
    const PCBOfflineDataRef ref = flowtest::sampleLearnSet();
    auto& corners = ref.impl->referenceTargets.targets.cornerTargets;
    corners.erase(corners.begin());  // the station aligns left: corner 1
    PCBLearningFlow flow(ref);
    flow.inputImage(flowtest::sampleImage(CV_8UC1));
    const size_t mark = logMark();
    flow.learnStageOne();
    EXPECT_EQ(flow.getStatus(), -8);
    size_t warnings = 0;
    for (const auto& r : logSince(mark)) warnings += r.message == "warning: no corner target for align type 1";
    EXPECT_EQ(warnings, 2u);
    EXPECT_EQ(errorsSince(mark), std::vector<std::string>{"error: targets top left match error"});
}

namespace {

void expectStageOneOnBoard(const board::SyntheticBoard& b, const cv::Mat& panel) {
    PCBLearningFlow flow(b.learnSet);
    flow.inputImage(panel);
    flow.learnStageOne();
    ASSERT_EQ(flow.getStatus(), 2);
    const StageOneResult& r = flow.stageOne();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.imageCols, panel.cols / b.model.options.minification);
    EXPECT_EQ(r.refPixelSize, static_cast<double>(1.f / b.learnSet.impl->board.pixelValue));
    EXPECT_EQ(r.xOffset, 0.0);
    EXPECT_EQ(r.up.alignStation, 1);
    EXPECT_EQ(r.up.members, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.down.alignStation, 12);
    EXPECT_EQ(r.down.alignMode, 1);
    // The top-left corner target of the reference, found where the
    // generator's affine puts it in the online (minified) frame.
    EXPECT_EQ(r.match.ref, cv::Point2f(0.f, 0.f));
    // The reference image holds the pixels whose centres the copper covers,
    // so the board's straight frame edges, on whole reference coordinates,
    // show half a pixel up and left of their outlines in the template; the
    // panel is painted on the outlines. The template thus matches half a
    // pixel down and right of where its cut lands.
    const cv::Size side(b.model.cornerTemplate, b.model.cornerTemplate);
    const cv::Point2f truth = onlineTopLeft(b.refToOnline, cv::Point(0, 0), side) + cv::Point2f(0.5f, 0.5f);
    EXPECT_LE(std::abs(r.match.online.x - truth.x), kCornerTolerance) << r.match.online << " " << truth;
    EXPECT_LE(std::abs(r.match.online.y - truth.y), kCornerTolerance) << r.match.online << " " << truth;
}

}  // namespace

TEST(StageOne, ColourBoardAlignsOnTheTruth) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE(seed);
        const board::SyntheticBoard b = smallBoard(1, seed);
        expectStageOneOnBoard(b, b.panel);
    }
}

TEST(StageOne, SingleChannelBoardAlignsOnTheTruth) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE(seed);
        const board::SyntheticBoard b = smallBoard(1, seed);
        b.learnSet.impl->learnParams.stretchingMode = OptionalValue<std::string>("C1_GRAY_BIAS");
        expectStageOneOnBoard(b, b.panelGray);
    }
}

// The panel is twice the online resolution; the stage works on, and
// stores, minified pixels.
TEST(StageOne, MinifiedBoardAlignsInMinifiedPixels) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE(seed);
        const board::SyntheticBoard b = smallBoard(2, seed);
        expectStageOneOnBoard(b, b.panel);
    }
}

TEST(StageOne, InvertedBoardIsRefused) {
    const board::SyntheticBoard b = smallBoard();
    const cv::Mat inverted = cv::Scalar::all(255) - b.panel;
    PCBLearningFlow flow(b.learnSet);
    flow.inputImage(inverted);
    const size_t mark = logMark();
    flow.learnStageOne();
    EXPECT_EQ(flow.getStatus(), -15);
    EXPECT_EQ(flow.stageOne().status, -15);
    EXPECT_EQ(errorsSince(mark), std::vector<std::string>{"error: polarity inversion"});
    EXPECT_EQ(flow.stageOne().match.online, cv::Point2f(0.f, 0.f));
}

// A station that aligns no group stops after the calibration with only the
// image width and the x offset learned.
TEST(StageOne, StationThatDoesNotAlign) {
    const board::SyntheticBoard b = smallBoard();
    b.learnSet.impl->ccdCalibration.ccdJson["xOffset"] = 4.5;
    PCBOfflineDataRef station3 = b.learnSet;
    station3.id = 3;
    PCBLearningFlow flow(station3);
    flow.inputImage(b.panel);
    const size_t mark = logMark();
    flow.learnStageOne();
    EXPECT_EQ(flow.getStatus(), 2);
    const StageOneResult& r = flow.stageOne();
    EXPECT_EQ(r.imageCols, b.panel.cols);
    EXPECT_EQ(r.xOffset, 4.5);
    EXPECT_EQ(r.refPixelSize, 0.0);
    EXPECT_EQ(r.up.members, std::vector<int>{});
    EXPECT_EQ(r.down.alignStation, 0);
    EXPECT_EQ(r.match.ref, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(r.match.online, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(logSince(mark).back().message, "learn stage one finish");
    EXPECT_EQ(flow.algorithmModules().alignMatcher, nullptr);
}

// What a host sees of one run, in order, and the blob it fetches.
TEST(StageOne, LogLinesOfARunInOrder) {
    const board::SyntheticBoard b = smallBoard();
    const size_t mark = logMark();
    cv::Mat blob;
    {
        Orvalis4Learn facade(b.learnSet);
        facade.inputImage(b.panel);
        facade.learnStageOne();
        ASSERT_EQ(facade.getStatus(), Finished);
        blob = facade.getSerializedResultStageOne();
    }
    PCBOfflineDataRef head;
    StageOneResult stored;
    ASSERT_TRUE(ResultBlob::decode(blob, head, stored));
    EXPECT_EQ(stored.status, 2);
    char refLoc[96];
    std::snprintf(refLoc, sizeof(refLoc), "refLoc: %f, %f", stored.match.online.x, stored.match.online.y);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Orvalis4Learn", "V2.19.10"},
        {"learnStageOne", "learn stage one start"},
        {"learnStageOne", "learn stage one input checked"},
        {"learnStageOne", refLoc},
        {"learnStageOne", "learn stage one finish"},
        {"~Orvalis4Learn", ""},
    };
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& r : logSince(mark)) {
        if (r.tag == "Orvalis4Learn" || r.tag == "~Orvalis4Learn" || r.tag == "learnStageOne" ||
            r.tag == "inputImage") {
            seen.emplace_back(r.tag, r.message);
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(head.id, b.learnSet.id);
    EXPECT_EQ(head.path3, b.learnSet.path3);
}
