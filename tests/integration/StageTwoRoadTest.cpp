#include "tests/integration/StageTwoRoad.h"

#include "platform/offlinedata/PCBOfflineData2.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageThreeOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageTwoOfflineDataAccessor.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageTwoResult.h"
#include "tests/support/DataSetCompare.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

// Stage two's road through the core library on one generated board. The
// expected values come from the generator's ground truth (the affine from
// reference to online pixels and the colours it paints), never from the
// pieces' own output.

namespace {

// The generator's colours (tools/board/SyntheticBoard.cpp), red, green, blue.
const cv::Vec3d kCopperRgb(220, 165, 90);
const cv::Vec3d kLaminateRgb(45, 100, 55);

// Where a template whose top-left is refLoc (reference pixels) shows in the
// online image: its centre mapped, less half its size.
cv::Point2d truthTopLeft(const StageTwoRoad& r, cv::Point2d refLoc, cv::Size size) {
    const cv::Point2d half(size.width / 2.0, size.height / 2.0);
    return truthOnline(r, refLoc + half) - half;
}

template <class T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The rectangle two points span, as the overlap takes it.
cv::Rect2f spanned(cv::Point2f p, cv::Point2f q) {
    const float x = std::min(p.x, q.x), y = std::min(p.y, q.y);
    return cv::Rect2f(x, y, std::max(p.x, q.x) - x, std::max(p.y, q.y) - y);
}

}  // namespace

TEST(StageTwoRoad, LearnSetOpensFromDiskAsGenerated) {
    const StageTwoRoad& r = stageTwoRoad();
    EXPECT_EQ(r.ref.kind, PCBOfflineDataRef::LearnSet);
    EXPECT_EQ(r.ref.path2, (std::filesystem::path(r.ref.path1) / "results").string());
    EXPECT_EQ(r.ref.path3, r.board.learnSet.path3);
    PCBLearnOfflineDataAccessor accessor(r.ref);
    ASSERT_TRUE(accessor.valid());
    EXPECT_TRUE(accessor.getCCDCalibrationInfo()->loaded);
    EXPECT_TRUE(accessor.getBoardInfo()->loaded);
    EXPECT_TRUE(accessor.getReferenceTargets()->loaded);
    EXPECT_TRUE(accessor.getRegistrationTargets()->loaded);
    EXPECT_EQ(accessor.getBoardInfo()->windows.size(), 18u);
    EXPECT_EQ(r.targets.size(), 18u);
    expectEqualDataSets(*r.board.learnSet.impl, *r.ref.impl);
    EXPECT_TRUE(sameImage(r.panel, r.board.panel));
}

// Every fiducial is found; the matcher works in whole pixels, so each lies
// within half a pixel per axis of the truth, plus a little for the blur.
TEST(StageTwoRoad, AlignTargetsLandOnTheTruth) {
    const StageTwoRoad& r = stageTwoRoad();
    ASSERT_TRUE(r.aligned);
    ASSERT_EQ(r.alignRef.size(), r.board.model.fiducials.size());
    const int side = r.board.model.fiducialTemplate;
    for (size_t i = 0; i < r.alignRef.size(); ++i) {
        const cv::Point2d truth = truthTopLeft(r, cv::Point2d(r.alignRef[i]), cv::Size(side, side));
        EXPECT_LE(std::fabs(r.alignOnline[i].x - truth.x), 0.75) << r.alignRef[i];
        EXPECT_LE(std::fabs(r.alignOnline[i].y - truth.y), 0.75) << r.alignRef[i];
    }
}

// The offset registrator's prediction from the matched fiducials puts every
// registration template's top-left well inside its search window (48 px
// around matched targets): the prediction is within two pixels.
TEST(StageTwoRoad, RegistrationSearchWindowsHoldTheTruth) {
    const StageTwoRoad& r = stageTwoRoad();
    ASSERT_EQ(r.initValues.size(), r.targets.size());
    const double s = r.board.model.options.scale;
    for (size_t i = 0; i < r.targets.size(); ++i) {
        const cv::Point2d truth = truthOnline(r, cv::Point2d(r.targets[i].refLoc) / s);
        const TargetInitValue& v = r.initValues[i];
        EXPECT_EQ(v.onlineLocError, cv::Point(48, 48));
        EXPECT_LE(std::fabs(v.onlineLoc.x - truth.x), 2.0) << "target " << i;
        EXPECT_LE(std::fabs(v.onlineLoc.y - truth.y), 2.0) << "target " << i;
    }
}

// Paired reference points are at the online scale (reference pixels here)
// and their online points agree with the truth affine. The fine search
// erodes the template by a 3 x 3 ellipse at twice the resolution (half an
// online pixel of conductor) and truncates the online window a third of the
// way up its edges (about another pixel of conductor gained), so every edge
// pulls the template toward its conductor side. The generator centres each
// template on a whole ring, where these pulls cancel: the fine score has no
// one-sided bias, but a flat rim of maxima about 1.75 px around the truth,
// and the match lands somewhere on that rim. Measured worst 1.92 px per axis
// on this board (3.3 px when the templates were cut at pad rims and corners),
// so 2.5 px. Every ring is matched: the coarse peaks score about 0.92 and
// stay within two coarse pixels, well inside the uniqueness limits.
TEST(StageTwoRoad, RegistrationPairsAgreeWithTheTruth) {
    const StageTwoRoad& r = stageTwoRoad();
    ASSERT_EQ(r.pairs.size(), r.targets.size());
    for (size_t i = 0; i < r.pairs.size(); ++i) {
        const PairedTarget& p = r.pairs[i];
        EXPECT_EQ(p.index, static_cast<int>(i));
        const cv::Point2d truth = truthOnline(r, cv::Point2d(p.refPt));
        EXPECT_LE(std::fabs(p.onlinePt.x - truth.x), 2.5) << "pair " << i << " at " << p.refPt;
        EXPECT_LE(std::fabs(p.onlinePt.y - truth.y), 2.5) << "pair " << i << " at " << p.refPt;
    }
}

// Over the board, the mapper's local affines inherit the pairs' errors; the
// rings span the units top to bottom, so little is extrapolated: measured
// 2.0 px at worst and 1.4 px on average (9.8 and 3.6 px with templates cut
// at one-sided features), in both directions, so 3 px and 2 px.
TEST(StageTwoRoad, MapperAgreesWithTheTruthOverTheBoard) {
    const StageTwoRoad& r = stageTwoRoad();
    double sum = 0;
    int n = 0;
    for (float y = 100; y < r.refImage.rows - 100; y += 50) {
        for (float x = 100; x < r.refImage.cols - 100; x += 50) {
            const cv::Point2f ref(x, y);
            cv::Point2f online, back;
            r.mapper->mapRefToOnline(ref, online);
            const double e = cv::norm(cv::Point2d(online) - truthOnline(r, cv::Point2d(ref)));
            EXPECT_LE(e, 3.0) << "at " << ref;
            sum += e;
            ++n;
            const cv::Point2f truth(truthOnline(r, cv::Point2d(ref)));
            r.mapper->mapOnlineToRef(truth, back);
            EXPECT_LE(cv::norm(back - ref), 3.0) << "from " << truth;
        }
    }
    EXPECT_LE(sum / n, 2.0);

    // The overlap is the whole reference; online, the part of the rotated
    // board inside both diagonals' spans, as the truth affine puts it. Its
    // corners are mapped from outside the rings' hull: measured 1.8 px off at
    // worst, so 3 px.
    EXPECT_EQ(r.refValidRect.width, static_cast<float>(r.refImage.cols));
    EXPECT_EQ(r.refValidRect.height, static_cast<float>(r.refImage.rows));
    auto truth = [&](double x, double y) { return cv::Point2f(truthOnline(r, {x, y})); };
    const double w = r.refImage.cols, h = r.refImage.rows;
    const cv::Rect2f expected = spanned(truth(0, 0), truth(w, h)) & spanned(truth(w, 0), truth(0, h)) &
                                cv::Rect2f(0.f, 0.f, r.firstGray.cols, r.firstGray.rows);
    const cv::Rect2f& got = r.onlineValidRect;
    EXPECT_NEAR(got.x, expected.x, 3.0);
    EXPECT_NEAR(got.y, expected.y, 3.0);
    EXPECT_NEAR(got.x + got.width, expected.x + expected.width, 3.0);
    EXPECT_NEAR(got.y + got.height, expected.y + expected.height, 3.0);
}

// The learned colours are the generator's, less what the blur mixes in at
// the edges and the laminate's slow shading (6 %): within 12 levels.
// The weights keep red as the main colour, and the weighted gray image
// puts conductor at the 240 target and laminate where those weights put
// the laminate colour.
TEST(StageTwoRoad, LevelsFollowTheGeneratorColours) {
    const StageTwoRoad& r = stageTwoRoad();
    EXPECT_GE(r.criticalRatio, 0.1f);  // the critical-area variant runs
    const ColorWeight& w = r.two.colorWeight;
    EXPECT_EQ(w.valid, 1.f);
    EXPECT_GT(w.r, 0.f);
    EXPECT_GT(w.r, std::fabs(w.g));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(r.two.conRgb[c], kCopperRgb[c], 12.0) << "channel " << c;
        EXPECT_NEAR(r.two.lamRgb[c], kLaminateRgb[c], 12.0) << "channel " << c;
    }

    auto weighted = [&](const cv::Vec3d& rgb) { return w.r * rgb[0] + w.g * rgb[1] + w.b * rgb[2] + w.bias; };
    const double lamGray = 240.0 * weighted(kLaminateRgb) / weighted(kCopperRgb);
    const HistStats& h = r.two.panelStats.histStats;
    EXPECT_NEAR(h.conductorGL, 240, 6);
    EXPECT_NEAR(h.lamPeakGL, lamGray, 6.0);
    EXPECT_LE(h.lamLowGL, h.lamPeakGL);
    EXPECT_LE(h.lamPeakGL, h.lamHighGL);
    EXPECT_LT(h.lamHighGL + 15, h.conductorGL - 20);
}

// The flow's binary image (the gray image against the threshold map
// smoothed over the threshold records) shows the reference conductor where
// the truth affine puts it. Away from the conductor edges (two pixels: the
// tiles are placed to a pixel and the edges are blurred) it must agree with
// the rendered truth almost everywhere: measured all but 41 of 1.7 million
// pixels, laminate noise at the threshold in the board's top and bottom
// rows, where the smoothing pulls the thresholds down toward the laminate
// level; one in a thousand leaves room for that noise. With the edges, on
// more than 97 % of the board (measured 98.5 %; the two-pixel edge band is
// about 4 % of the board).
TEST(StageTwoRoad, BinaryImageMatchesTheRenderedConductor) {
    const StageTwoRoad& r = stageTwoRoad();
    ASSERT_EQ(r.binaryImage.size(), r.grayImage.size());
    const BinaryAgreement a = binaryAgreement(r);
    const double all = a.all, away = a.awayFromEdges;
    EXPECT_GT(all, 0.97);
    EXPECT_GT(away, 0.999);
    RecordProperty("agreement", std::to_string(all));
    RecordProperty("agreementAwayFromEdges", std::to_string(away));
}

// The flow's stage-one and stage-two blobs go into the result store and come
// back through the loader's stage-three data set equal to what the flow
// learned.
TEST(StageTwoRoad, StageTwoResultComesBackThroughTheStore) {
    const StageTwoRoad& r = stageTwoRoad();
    const StageTwoResult& two = r.two;
    const ResultStore store(r.ref.path2);
    std::string error;
    ASSERT_TRUE(store.put(r.flow->getSerializedResultStageOne(), &error)) << error;
    ASSERT_TRUE(store.put(r.flow->getSerializedResultStageTwo(), &error)) << error;

    PCBOfflineData2 loader(r.ref.path3.c_str(), r.ref.path1.c_str(), r.ref.path2.c_str());
    // The handles keep the data sets alive; the accessors only point into them.
    const PCBOfflineDataRef stageTwoSet = loader.getOfflineData4LearnStageTwo(r.ref.id);
    const PCBOfflineDataRef stageThreeSet = loader.getOfflineData4LearnStageThree(r.ref.id);
    PCBLearnStageTwoOfflineDataAccessor stageTwo(stageTwoSet);
    ASSERT_TRUE(stageTwo.valid());
    const StageOneResult* storedOne = stageTwo.getStageOneResult();
    ASSERT_NE(storedOne, nullptr);
    EXPECT_EQ(storedOne->status, 2);
    EXPECT_EQ(storedOne->match.online, r.anchorOnline);

    PCBLearnStageThreeOfflineDataAccessor stageThree(stageThreeSet);
    ASSERT_TRUE(stageThree.valid());
    const StageTwoResult* back = stageThree.getStageTwoResult();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->status, 2);
    EXPECT_TRUE(sameBytes(back->colorWeight, two.colorWeight));
    EXPECT_TRUE(sameBytes(back->binarization, two.binarization));
    EXPECT_TRUE(sameBytes(back->grayLevels, two.grayLevels));
    EXPECT_TRUE(sameBytes(back->panelStats.histStats, two.panelStats.histStats));
    EXPECT_EQ(cv::norm(back->panelStats.conHist, two.panelStats.conHist, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(back->panelStats.lamHist, two.panelStats.lamHist, cv::NORM_INF), 0.0);
    EXPECT_EQ(back->conRgb, two.conRgb);
    EXPECT_EQ(back->lamRgb, two.lamRgb);
    ASSERT_TRUE(back->registrationPairs.has);
    const std::vector<PairedTarget> pairs = back->registrationPairs.value();
    ASSERT_EQ(pairs.size(), r.pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) EXPECT_TRUE(sameBytes(pairs[i], r.pairs[i])) << "pair " << i;

    // A mapper rebuilt from the stored pairs, as stage three builds it,
    // maps like the stage-two one.
    RegistrationMapper rebuilt{RegistrationMapper::Params()};
    rebuilt.addTargets(pairs);
    const cv::Point2f probe(r.refImage.cols / 2.f, r.refImage.rows / 2.f);
    cv::Point2f a, b;
    rebuilt.mapRefToOnline(probe, a);
    r.mapper->mapRefToOnline(probe, b);
    EXPECT_EQ(a, b);
}
