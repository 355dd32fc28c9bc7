/*
 * Runs the alignment stages on one generated board and compares what they find with the affine
 * that placed the panel. The helper align copies the stages' order: match the corner target on the
 * full-size gray image, build the registrator from that anchor, then let the matcher work through
 * it. The pairs read back from the registrator are reference and panel top-left corners, so the
 * tests map each template by its centre before measuring the error. A last test checks the board
 * corner search against the mapped board origin.
 */
#include "learning/align/AlignMatcher.h"
#include "learning/align/BoardCornerFinder.h"
#include "learning/align/TargetMatch.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "tools/board/SyntheticBoard.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

// Alignment on a generated board: the panel is the reference board through a
// known affine (a small rotation and shift), rendered in colour with blur and
// noise, so these tests see what a camera would show.

namespace {

// Built on the first call and then shared, so the tests compare against the same pixels and the
// same affine. The reference is const because a change by one test would reach the others.
const board::SyntheticBoard& sharedBoard() {
    static const board::SyntheticBoard b = [] {
        board::BoardOptions o;
        o.seed = 11;
        o.units = 1;
        o.unitColumns = 2;
        o.unitRows = 2;
        o.defects = 0;
        return board::generateBoard(o);
    }();
    return b;
}

cv::Point2f apply(const cv::Matx23d& m, cv::Point2f p) {
    return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                       static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

// Where a template cut at loc from the reference shows in the panel: its
// centre mapped, less half its size.
cv::Point2f onlineTopLeft(const cv::Matx23d& refToOnline, cv::Point loc, cv::Size size) {
    // A rotation moves a template's corner relative to its centre while the found template stays
    // upright, so only the centre can be mapped directly. For a 64 x 64 template, half is (32,
    // 32), added before the mapping and taken off after it.
    const cv::Point2f half(size.width / 2.f, size.height / 2.f);
    return apply(refToOnline, cv::Point2f(loc) + half) - half;
}

struct Alignment {
    AlignMatcher::Result result;
    std::vector<cv::Point2f> refPoints, onlinePoints;
};

// One alignment pass as the stages run it: the corner target anchors an
// offset registrator, the matcher finds the align targets.
Alignment align(const board::SyntheticBoard& b, const cv::Mat& gray, AlignMatcher::Params params) {
    PCBLearnOfflineDataAccessor accessor(b.learnSet);
    const AlignTargetSet& targets = accessor.getReferenceTargets()->targets;
    const CornerTarget& corner = targets.cornerTargets.front();
    OffsetRegistrator::Params p;
    p.refPixelSize = 1.f / accessor.getBoardInfo()->pixelValue;
    p.pixelSize = cv::Point2f(static_cast<float>(b.model.options.pixelSize), static_cast<float>(b.model.options.pixelSize));
    p.anchor.ref = cv::Point2f(corner.loc);
    // This check also fills p.anchor.online, so it has to run before the registrator is built from
    // p. It uses the full-size gray image whatever params.scale is.
    EXPECT_GT(matchCornerTarget(corner, gray, p.anchor.online, false, params.invert), 0.7f);
    OffsetRegistrator registrator(p);
    cv::Mat image = gray;
    // Only the matcher sees the reduced image. The resize allocates new pixels because the size
    // differs, so the caller's gray image keeps its content.
    if (params.scale != 1) cv::resize(gray, image, cv::Size(), 1.0 / params.scale, 1.0 / params.scale, cv::INTER_LINEAR);
    AlignMatcher::Debug debug(false);
    Alignment a;
    a.result = AlignMatcher(params).match(targets, image, &registrator, debug);
    registrator.getCorrespondences(a.refPoints, a.onlinePoints);
    return a;
}

}  // namespace

TEST(AlignSyntheticBoard, FullResolutionAlignmentFindsEveryFiducial) {
    const board::SyntheticBoard& b = sharedBoard();
    const Alignment a = align(b, b.panelGray, AlignMatcher::Params());
    ASSERT_EQ(a.result.code, AlignMatcher::Matched);
    PCBLearnOfflineDataAccessor accessor(b.learnSet);
    const AlignTargetSet& targets = accessor.getReferenceTargets()->targets;
    const size_t fiducials = targets.type1Targets.size() + targets.type2Targets.size();
    ASSERT_EQ(a.refPoints.size(), fiducials);
    // The sum grows with the number of targets, so the limit does too: 10 fiducials would need
    // more than 8.
    EXPECT_GT(a.result.scoreSum, 0.8f * fiducials);
    const cv::Size side(b.model.fiducialTemplate, b.model.fiducialTemplate);
    for (size_t i = 0; i < a.refPoints.size(); ++i) {
        const cv::Point2f truth = onlineTopLeft(b.refToOnline, cv::Point(a.refPoints[i]), side);
        EXPECT_LE(cv::norm(a.onlinePoints[i] - truth), 1.5) << a.refPoints[i];
    }
}

TEST(AlignSyntheticBoard, QuarterSizeNormalPolarityOutscoresTheInverted) {
    const board::SyntheticBoard& b = sharedBoard();
    AlignMatcher::Params params;
    params.scale = 4;
    params.pyramid = {4};
    const Alignment normal = align(b, b.panelGray, params);
    params.invert = true;
    const Alignment inverted = align(b, b.panelGray, params);
    ASSERT_EQ(normal.result.code, AlignMatcher::Matched);
    // An inverted run that finds no match counts as zero, whatever sum it left behind.
    const float invertedScore = inverted.result.code == AlignMatcher::Matched ? inverted.result.scoreSum : 0.f;
    EXPECT_GT(normal.result.scoreSum, invertedScore);
    const cv::Size side(b.model.fiducialTemplate, b.model.fiducialTemplate);
    for (size_t i = 0; i < normal.refPoints.size(); ++i) {
        const cv::Point2f truth = onlineTopLeft(b.refToOnline, cv::Point(normal.refPoints[i]), side);
        // One pixel of the quarter-size image covers 4 panel pixels, hence a wider limit than the
        // 1.5 at full resolution.
        EXPECT_LE(cv::norm(normal.onlinePoints[i] - truth), 6.0) << normal.refPoints[i];
    }
}

TEST(AlignSyntheticBoard, BoardCornerOfTheNormalisedPanel) {
    const board::SyntheticBoard& b = sharedBoard();
    // Conductor at about 240, as stage three's normalised gray image.
    cv::Mat gray;
    // The gain takes level 173 to 240; brighter pixels saturate at 255.
    b.panelGray.convertTo(gray, CV_8U, 240.0 / 173.0);
    cv::Point corner;
    ASSERT_TRUE(findBoardCorner(gray, 0, 0.8f, corner));
    const cv::Point2f truth = apply(b.refToOnline, cv::Point2f(0, 0));
    EXPECT_LE(std::abs(corner.x - truth.x), 8.f) << corner << " " << truth;
    EXPECT_LE(std::abs(corner.y - truth.y), 8.f) << corner << " " << truth;
}
