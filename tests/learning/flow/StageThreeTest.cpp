#include "learning/flow/PCBLearningFlow.h"

#include "tests/learning/flow/FlowTestSupport.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/results/ResultBlob.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using flowtest::errorsSince;
using flowtest::logMark;
using flowtest::logSince;

// Stage three reads the stage-one and stage-two results from the store. Until
// the flow's stage two runs to its end, the stage-two result is made here
// from the generator's truth: registration pairs on the known affine and the
// weights of the red channel.

namespace {

cv::Point2f apply(const cv::Matx23d& m, cv::Point2f p) {
    return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                       static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

std::vector<PairedTarget> truthPairs(const board::SyntheticBoard& b) {
    std::vector<PairedTarget> pairs;
    const cv::Size size = b.learnSet.impl->referenceImage.image.size();
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const cv::Point2f ref(size.width * (0.1f + 0.4f * i), size.height * (0.1f + 0.4f * j));
            pairs.emplace_back(static_cast<int>(pairs.size()), apply(b.refToOnline, ref), ref);
        }
    }
    return pairs;
}

// The board's learn set for one station, with a result store of its own
// holding a stage-one and a stage-two result of the given statuses.
PCBOfflineDataRef storedRun(const board::SyntheticBoard& b, int station, int oneStatus, int twoStatus,
                            const OptionalValue<std::vector<PairedTarget>>& pairs, const std::string& name) {
    PCBOfflineDataRef ref = b.learnSet;
    ref.id = station;
    ref.path2 = (std::filesystem::current_path() / name).string();
    StageOneResult one;
    one.status = oneStatus;
    StageTwoResult two;
    two.status = twoStatus;
    two.colorWeight = ColorWeight(1.f, 0.f, 0.f, 0.f, 1.f);
    two.registrationPairs = pairs;
    const ResultStore store(ref.path2);
    EXPECT_TRUE(store.put(ResultBlob::encode(ref, one)));
    EXPECT_TRUE(store.put(ResultBlob::encode(ref, two)));
    return ref;
}

// A record of this stage since the mark.
bool logged(size_t mark, const std::string& message) { return flowtest::logged(mark, "learnStageThree", message); }

}  // namespace

TEST(StageThree, CornerStateOfTheStation) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 2},  {3, 2},  {6, 2},  {7, 1},
                                         {8, 3}, {12, 3}, {13, 0}, {-1, 0}, {100, 0}};
    for (const auto& c : cases) EXPECT_EQ(PCBLearningFlow::cornerState(c.first), c.second) << c.first;
}

// Only finished earlier stages count; a stored failure becomes the status,
// a reset or a stage that stopped short (out of view, no windows) is invalid data.
TEST(StageThree, StoredStatusesOtherThanFinishedEndTheStage) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    struct Case {
        int one, two;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {0, 2, -16, "error: load learn stage one result error"},
        {1, 2, -16, "error: load learn stage one result error"},
        {2, 0, -16, "error: load learn stage two result error"},
        {-8, 2, -8, "error: load learn stage one result error"},
        {2, -5, -5, "error: load learn stage two result error"},
        {2, 3, -16, "error: load learn stage two result error"},
        {2, 4, -16, "error: load learn stage two result error"},
        {2, 1, -16, "error: load learn stage two result error"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.one) + " " + std::to_string(c.two));
        const PCBOfflineDataRef ref = storedRun(b, 1, c.one, c.two, OptionalValue<std::vector<PairedTarget>>(truthPairs(b)),
                                                "store" + std::to_string(n++));
        PCBLearningFlow flow(ref);
        flow.inputImage(b.panel);
        const size_t mark = logMark();
        flow.learnStageThree();
        EXPECT_EQ(flow.getStatus(), c.status);
        EXPECT_EQ(flow.stageThree().status, c.status);
        EXPECT_TRUE(logged(mark, c.message));
        EXPECT_FALSE(logged(mark, "learn stage three input checked"));
    }
}

TEST(StageThree, WithoutAStoredRunTheResultDataIsInvalid) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    PCBOfflineDataRef ref = b.learnSet;
    ref.path2 = (std::filesystem::current_path() / "no-store").string();
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageThree();
    EXPECT_EQ(flow.getStatus(), -16);
}

namespace {

// The finder answers a cell of the quarter-size online image. Per axis, in
// online pixels, its corner is good to one cell (4) for that grid, one more
// for the ring scan, which may stop a cell short of the corner on an earlier
// ring (396 for a corner at 400, BoardCornerFinderTest), and what a rotation
// of the panel moves the borders where the finder reads them, 100 to 124
// cells (up to 500 pixels) along them away from the corner.
double boardCornerTolerance(const board::SyntheticBoard& b) {
    const double pi = 3.14159265358979323846;
    return 8.0 + 500.0 * std::tan(b.model.options.rotationDegrees * pi / 180.0);
}

// The truth of stage three on a board: the station's reference corner mapped
// online, and the board corner in table coordinates.
void expectCornersOnTheTruth(const board::SyntheticBoard& b, int station, cv::Point2f refCorner) {
    const int m = b.model.options.minification;
    const PCBOfflineDataRef ref =
        storedRun(b, station, 2, 2, OptionalValue<std::vector<PairedTarget>>(truthPairs(b)),
                  "store-s" + std::to_string(station) + "-m" + std::to_string(m) + "-" +
                      std::to_string(b.model.options.seed));
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    const size_t mark = logMark();
    flow.learnStageThree();
    ASSERT_EQ(flow.getStatus(), 2);
    EXPECT_TRUE(errorsSince(mark).empty());
    const StageThreeResult& r = flow.stageThree();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.imageSize, flow.minifiedImage().size());
    EXPECT_EQ(r.floatParam, 12.f);
    EXPECT_EQ(r.up.alignStation, 1);

    // The mapper over pairs on one affine is that affine.
    ASSERT_TRUE(r.mappedCorner.mapped);
    const cv::Point2f mappedTruth = apply(b.refToOnline, refCorner);
    EXPECT_LE(std::abs(r.mappedCorner.corner.x - mappedTruth.x), 1.f) << r.mappedCorner.corner << mappedTruth;
    EXPECT_LE(std::abs(r.mappedCorner.corner.y - mappedTruth.y), 1.f) << r.mappedCorner.corner << mappedTruth;

    ASSERT_TRUE(r.boardCorner.found);
    const nlohmann::json& t = b.learnSet.impl->ccdCalibration.ccdJson["imageToTable"];
    const cv::Matx23d toTable(t[0], t[1], t[2], t[3], t[4], t[5]);
    const cv::Point2f tableTruth = apply(toTable, apply(b.refToPanel, refCorner));
    const double tolerance = boardCornerTolerance(b);
    const double onlinePixel = b.model.options.pixelSize;
    EXPECT_LE(std::abs(r.boardCorner.corner.x - tableTruth.x), tolerance * onlinePixel) << r.boardCorner.corner << tableTruth;
    EXPECT_LE(std::abs(r.boardCorner.corner.y - tableTruth.y), tolerance * onlinePixel) << r.boardCorner.corner << tableTruth;
    const cv::Matx23d back = r.boardCorner.tableToImage;
    const cv::Point2f panelCorner = apply(back, r.boardCorner.corner);
    const cv::Point2f panelTruth = apply(b.refToPanel, refCorner);
    EXPECT_LE(cv::norm(panelCorner - panelTruth), tolerance * std::sqrt(2.0) * m);
    // The minifier centres online pixel u on panel m u + (m - 1) / 2: taken
    // back that way, the corner is the finder's own, a multiple of 4.
    const cv::Point2f online((panelCorner.x - (m - 1) / 2.f) / m, (panelCorner.y - (m - 1) / 2.f) / m);
    EXPECT_NEAR(online.x, 4 * std::round(online.x / 4), 0.01) << panelCorner;
    EXPECT_NEAR(online.y, 4 * std::round(online.y / 4), 0.01) << panelCorner;
}

const unsigned kSeeds[] = {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u};

}  // namespace

TEST(StageThree, GeneratedBoardTopLeft) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE(seed);
        expectCornersOnTheTruth(flowtest::smallBoard(1, seed), 1, cv::Point2f(0.f, 0.f));
    }
}

TEST(StageThree, GeneratedBoardBottomRight) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE(seed);
        const board::SyntheticBoard b = flowtest::smallBoard(1, seed);
        const cv::Size s = b.learnSet.impl->referenceImage.image.size();
        expectCornersOnTheTruth(b, 3, cv::Point2f(static_cast<float>(s.width), static_cast<float>(s.height)));
    }
}

// The panel is twice the online resolution: the corner found online goes
// back to panel pixels before the calibration takes it to the table.
TEST(StageThree, MinifiedBoardCornerGoesBackToPanelPixels) {
    for (unsigned seed : kSeeds) {
        SCOPED_TRACE(seed);
        expectCornersOnTheTruth(flowtest::smallBoard(2, seed), 1, cv::Point2f(0.f, 0.f));
    }
}

// Without pairs nothing is mapped, and the corner finder runs all the same.
TEST(StageThree, WithoutStoredPairsNothingIsMapped) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const OptionalValue<std::vector<PairedTarget>> none;
    const OptionalValue<std::vector<PairedTarget>> empty{std::vector<PairedTarget>()};
    int n = 0;
    for (const auto* pairs : {&none, &empty}) {
        const PCBOfflineDataRef ref = storedRun(b, 1, 2, 2, *pairs, "nopairs" + std::to_string(n++));
        PCBLearningFlow flow(ref);
        flow.inputImage(b.panel);
        const size_t mark = logMark();
        flow.learnStageThree();
        EXPECT_EQ(flow.getStatus(), 2);
        EXPECT_FALSE(flow.stageThree().mappedCorner.mapped);
        EXPECT_EQ(flow.stageThree().mappedCorner.corner, cv::Point(0, 0));
        EXPECT_TRUE(flow.algorithmModules().mapper->getTargets().empty());
        EXPECT_TRUE(flow.stageThree().boardCorner.found);
        EXPECT_TRUE(logged(mark, "learn stage three border corner OK"));
    }
}

// A panel without a board: no corner, still status 2, defaults kept.
TEST(StageThree, NoCornerIsNoFailure) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = storedRun(b, 1, 2, 2, OptionalValue<std::vector<PairedTarget>>(truthPairs(b)), "dark");
    PCBLearningFlow flow(ref);
    const cv::Mat dark(b.panel.size(), CV_8UC3, cv::Scalar(20, 40, 30));
    flow.inputImage(dark);
    const size_t mark = logMark();
    flow.learnStageThree();
    EXPECT_EQ(flow.getStatus(), 2);
    EXPECT_FALSE(flow.stageThree().boardCorner.found);
    EXPECT_EQ(flow.stageThree().boardCorner.corner, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(flow.stageThree().boardCorner.tableToImage, cv::Matx23d::zeros());
    EXPECT_TRUE(logged(mark, "learn stage three border corner OK"));
    EXPECT_TRUE(logged(mark, "learn stage three finish"));
}
