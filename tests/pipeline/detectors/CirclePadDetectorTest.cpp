/*
 * Runs the circular pad detector on synthetic contours and checks the defects it reports and the
 * match record it leaves in the feature. A round pad is either fitted with a circle, which gives a
 * size check and then a check for bumps and notches, or compared with a reference contour. The pad
 * flags and the size choose between the two, and the match radius tells which one ran. In the
 * expected codes, 11 is too large, 12 too small, 13 a protrusion and 14 a notch. The tests change
 * one input at a time, such as the mode, the size or the threshold rows, with the rest held at
 * values that give no defect.
 */
#include "pipeline/detectors/CirclePadDetector.h"

#include "pipeline/records/FeatureCodes.h"
#include "platform/offlinedata/LearnWindow.h"

#include "tests/pipeline/detectors/ContourFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace contourtest;

namespace {

// Keeps the learned description and the feature that points to it in one object, so that both live
// equally long. Tests add the contours themselves; without any, the feature is matched but empty.
struct PadFeature {
    LearnFeature info;
    FeatureItem item;

    PadFeature(float size, cv::Point2f center, std::vector<int> padFlags) {
        info.type = feature::kPadType;
        info.subtype = feature::kCircleSubtype;
        info.size = size;
        info.refCenter = center;
        info.padFlags = std::move(padFlags);
        info.circleFlags = {0};  // one online contour, examined
        item.info = &info;
        item.matched = true;
    }
    // A copy would still have item.info pointing into the object it was copied from, and that
    // pointer would dangle once the source is gone.
    PadFeature(const PadFeature&) = delete;
    PadFeature& operator=(const PadFeature&) = delete;
};

const cv::Point2f kCenter(100, 100);

// One vertex for each pixel of circumference: radius 20 gives 126 points and radius 28 gives 176,
// the same counts the bumped circles below are given.
int densePoints(double r) { return static_cast<int>(std::lround(2.0 * CV_PI * r)); }

// The pad's outline: an ellipse with semi-axes r * stretch and r / stretch.
CEL padOutline(cv::Point2f c, double r, double stretch = 1.0) {
    // The stretch multiplies one semi-axis and divides the other, so the area stays that of the
    // circle: r = 20 with stretch 1.25 gives 25 and 16. A stretch of 1 gives a plain circle.
    std::vector<cv::Point2f> pts;
    const int n = densePoints(r);
    for (int i = 0; i < n; ++i) {
        // The angle decreases, which with y pointing down runs counter-clockwise on screen and
        // keeps the outside of the pad on the right of the direction of travel. The first vertex
        // is not repeated at the end.
        const double a = -2.0 * CV_PI * i / n;
        pts.emplace_back(static_cast<float>(c.x + r * stretch * std::cos(a)),
                         static_cast<float>(c.y + r / stretch * std::sin(a)));
    }
    return makeCel(pts);
}

// Tells whether a reported point is a vertex of the drawn contour, with the tolerance applied to x
// and y separately. Vertices lie about a pixel apart, so a tolerance of 0.01 does not let a
// shifted point pass as its neighbour.
bool isOutlinePoint(const CEL& outline, const cv::Point2f& p, float tol) {
    for (const CELPoint& q : outline.points) {
        if (std::fabs(q.pos.x - p.x) <= tol && std::fabs(q.pos.y - p.y) <= tol) return true;
    }
    return false;
}

CirclePadDetector defaultDetector() { return CirclePadDetector(DetectorSwitch(), CirclePadDetector::Params()); }

}  // namespace

TEST(CirclePadDetector, AcceptsRoundPadTypes) {
    const CirclePadDetector detector = defaultDetector();
    struct Case {
        int type;
        int subtype;
        bool accepted;
    };
    // Type and subtype must both fit: 16 is accepted with 40 and 160 but not with 80, and 40 and
    // 160 are refused with other subtypes.
    for (const Case& c : std::vector<Case>{
             {40, 16, true}, {160, 16, true}, {80, 16, false}, {40, 4, false}, {160, 8, false}, {120, 12, false}}) {
        EXPECT_EQ(detector.accepts(c.type, c.subtype), c.accepted) << c.type << "/" << c.subtype;
    }
}

TEST(CirclePadDetector, PadFlagsAndSizeChooseThePath) {
    // The circle path fits a circle (radius > 0); the contour path marks
    // the record with radius -1.
    struct Case {
        float size;
        std::vector<int> padFlags;
        bool circlePath;
    };
    // One cleared flag is enough to leave the circle path, while an empty list counts as nothing
    // cleared. Sizes of exactly 10 and 100 go to the contour path and 10.5 does not, so both
    // limits lie outside the circle range.
    const std::vector<Case> cases = {
        {50.f, {1, 1}, true}, {50.f, {1, 0}, false}, {50.f, {}, true},
        {10.f, {1}, false},   {100.f, {1}, false},   {10.5f, {1}, true},
    };
    for (const Case& c : cases) {
        PadFeature f(c.size, kCenter, c.padFlags);
        const CEL outline = padOutline(kCenter, c.size);
        f.item.onlineCels.add(outline);
        // With the same outline on both sides neither path has anything to report, which leaves
        // the radius as the only sign of the path taken.
        f.item.refCels.add(outline);
        FeatureDefects defects;
        EXPECT_FALSE(defaultDetector().detect(f.item, defects, 1)) << c.size;
        EXPECT_TRUE(defects.padDefects.empty()) << c.size;
        if (c.circlePath) {
            EXPECT_NEAR(f.item.work.match.radius, c.size, 0.05f * c.size) << c.size;
        } else {
            EXPECT_EQ(f.item.work.match.radius, -1.f) << c.size;
        }
    }
}

TEST(CirclePadDetector, DisabledSwitchDetectsNothing) {
    DetectorSwitch off;
    for (bool& e : off.enable) e = false;
    PadFeature f(20.f, kCenter, {1});
    // At 1.4 times the expected radius this pad would be reported as too large if the detector
    // were switched on.
    f.item.onlineCels.add(padOutline(kCenter, 28.0));
    FeatureDefects defects;
    EXPECT_FALSE(CirclePadDetector(off, CirclePadDetector::Params()).detect(f.item, defects, 1));
    EXPECT_TRUE(defects.padDefects.empty());
    // 0 is neither a fitted radius nor the -1 of the contour path, so the detector returned before
    // entering either of them.
    EXPECT_EQ(f.item.work.match.radius, 0.f);
    EXPECT_TRUE(f.item.work.match.points.empty());
}

TEST(CirclePadDetector, CircleFitFollowsAnOffCentrePad) {
    for (float r : {12.f, 20.f, 35.f, 60.f}) {
        for (const cv::Point2f& off : {cv::Point2f(0.3f, 0.f), cv::Point2f(0.f, -0.3f), cv::Point2f(0.2f, 0.2f)}) {
            // The offset is a fraction of the radius, so the largest pad moves by 0.3 x 60 = 18
            // pixels. The tolerance stays at 0.3 pixels for every radius, and the shift by itself
            // must not count as a defect.
            const cv::Point2f truth = kCenter + off * r;
            PadFeature f(r, kCenter, {1});
            f.item.onlineCels.add(padOutline(truth, r));
            FeatureDefects defects;
            const std::string name = std::to_string(r) + " off " + std::to_string(off.x) + "," + std::to_string(off.y);
            EXPECT_FALSE(defaultDetector().detect(f.item, defects, 1)) << name;
            const MatchRecord& m = f.item.work.match;
            EXPECT_TRUE(m.fitted) << name;
            EXPECT_NEAR(m.center.x, truth.x, 0.3f) << name;
            EXPECT_NEAR(m.center.y, truth.y, 0.3f) << name;
            EXPECT_NEAR(m.radius, r, 0.3f) << name;
        }
    }
}

TEST(CirclePadDetector, SizeTableAgainstTheDefaultRows) {
    // Default rows: too large above 1.33 r0, too small below 0.67 r0. Beyond
    // half a radius off (0.45, 1.6) the fit cannot reach the pad and the
    // size is the pad's mean radius about the expected centre.
    const float r0 = 20.f;
    struct Case {
        float ratio;
        int code;  // 0: no defect at all
    };
    // In pixels the limits are 13.4 and 26.6. The ratios 0.68 and 1.32 (13.6 and 26.4) lie just
    // inside, and 1.34 (26.8) lies just outside.
    const std::vector<Case> cases = {{0.45f, 12}, {0.6f, 12}, {0.68f, 0}, {1.32f, 0},
                                     {1.34f, 11}, {1.4f, 11}, {1.6f, 11}};
    for (const Case& c : cases) {
        PadFeature f(r0, kCenter, {1});
        const CEL outline = padOutline(kCenter, r0 * c.ratio);
        f.item.onlineCels.add(outline);
        FeatureDefects defects;
        const bool kept = defaultDetector().detect(f.item, defects, 1);
        const std::string name = std::to_string(c.ratio);
        if (c.code == 0) {
            EXPECT_FALSE(kept) << name;
            EXPECT_TRUE(defects.padDefects.empty()) << name;
            continue;
        }
        EXPECT_TRUE(kept) << name;
        ASSERT_EQ(defects.padDefects.size(), 1u) << name;
        const PadDefect& d = defects.padDefects[0];
        EXPECT_EQ(d.type, c.code) << name;
        EXPECT_EQ(d.mode, 1) << name;
        EXPECT_FLOAT_EQ(d.expectedDiameter, 2 * r0) << name;
        EXPECT_NEAR(d.measuredDiameter, 2 * r0 * c.ratio, 0.02f * r0) << name;
        // The contours as the feature holds them (window coordinates).
        ASSERT_EQ(d.contours.size(), 1u) << name;
        ASSERT_EQ(d.contours[0].size(), outline.points.size()) << name;
        // Exact equality is intended: the defect carries the vertices as they were given, not
        // points that went through a transform and back.
        for (size_t i = 0; i < outline.points.size(); ++i) EXPECT_EQ(d.contours[0][i], outline.points[i].pos);
        EXPECT_EQ(f.item.work.match.mappedPoints.size(), outline.points.size()) << name;
        // A size defect concerns the whole pad, so it hands over complete contours and leaves the
        // list of single points empty.
        EXPECT_TRUE(d.points.empty()) << name;
    }
}

TEST(CirclePadDetector, OversizedPadWithABumpGivesOnlyTheSizeDefect) {
    // 1.4 times the expected radius, with a 4-pixel bump that the contour
    // check (threshold 3) would report.
    PadFeature f(20.f, kCenter, {1});
    f.item.onlineCels.add(closedCircle(kCenter, 176, 1.0, [](double a) {
        return std::fabs(angleDiff(a, 0.0)) <= 0.15 ? 32.0 : 28.0;
    }));
    FeatureDefects defects;
    EXPECT_TRUE(defaultDetector().detect(f.item, defects, 1));
    // A count of one is the point of this test: in mode 1 the size defect ends the examination,
    // and the bump is not reported next to it.
    ASSERT_EQ(defects.padDefects.size(), 1u);
    EXPECT_EQ(defects.padDefects[0].type, 11);
}

TEST(CirclePadDetector, OutsideModeOneTheSizeDefectGivesWayToTheContourCheck) {
    // An oversized elliptical pad (1.38 times the expected radius, axes 6 %
    // apart): in mode 0 the size defect is dropped, and the points the size
    // check recorded stay where the pad is, although the circle affine
    // squeezes the ellipse.
    PadFeature f(20.f, kCenter, {1});
    // 27.6 is above the limit of 26.6, so the size check does run into an oversized pad before
    // mode 0 discards the finding.
    const CEL outline = padOutline(kCenter, 27.6, 1.06);
    f.item.onlineCels.add(outline);
    FeatureDefects defects;
    // The return value is left unchecked, because the test does not settle whether the ellipse
    // itself counts as a contour defect. The loop below only restricts what may be reported.
    defaultDetector().detect(f.item, defects, 0);
    for (const PadDefect& d : defects.padDefects) {
        EXPECT_NE(d.type, 11);
        EXPECT_EQ(d.mode, 0);
        for (const cv::Point2f& p : d.points) EXPECT_TRUE(isOutlinePoint(outline, p, 1e-2f)) << p;
    }
    const MatchRecord& m = f.item.work.match;
    // Unequal diagonal terms prove that the affine really changes the shape. With a plain shift or
    // uniform scale, the point checks would say little about mapping back.
    EXPECT_GT(std::fabs(m.affine(0, 0) - m.affine(1, 1)), 0.05);
    // The size check records one point per vertex, and more may follow. Asserting the count first
    // keeps the loop below from passing on an empty list.
    ASSERT_GE(m.mappedPoints.size(), outline.points.size());
    for (const cv::Point2f& p : m.mappedPoints) EXPECT_TRUE(isOutlinePoint(outline, p, 1e-2f)) << p;
}

TEST(CirclePadDetector, CirclePathProtrusionInWindowCoordinates) {
    // Radius 20 with a 4-pixel bump over polar angles -0.2..0.2 (8 pixels):
    // threshold min(40 x 0.33, 3) = 3.
    PadFeature f(20.f, kCenter, {1});
    const CEL outline = closedCircle(kCenter, 126, 1.0, [](double a) {
        return std::fabs(angleDiff(a, 0.0)) <= 0.2 ? 24.0 : 20.0;
    });
    f.item.onlineCels.add(outline);
    f.info.circleFlags = {0};
    FeatureDefects defects;
    EXPECT_TRUE(defaultDetector().detect(f.item, defects, 1));
    ASSERT_EQ(defects.padDefects.size(), 1u);
    const PadDefect& d = defects.padDefects[0];
    EXPECT_EQ(d.type, 13);
    EXPECT_NEAR(d.depth, 4.f, 0.5f);
    ASSERT_FALSE(d.points.empty());
    for (const cv::Point2f& p : d.points) {
        // Bump and notch points are found in the fitted frame, so this fails if they are reported
        // without being mapped back to the window.
        EXPECT_TRUE(isOutlinePoint(outline, p, 1e-2f)) << p;
        // The bump lies around angle 0, to the right of the centre. Points more than 15 pixels to
        // the right of it are on that side of a radius-20 pad.
        EXPECT_GT(p.x, kCenter.x + 15.f) << p;
    }
    for (const cv::Point2f& p : f.item.work.match.mappedPoints) EXPECT_TRUE(isOutlinePoint(outline, p, 1e-2f)) << p;
}

TEST(CirclePadDetector, ContourPathComparesWithTheReference) {
    struct Case {
        const char* name;
        CEL online;
        int code;  // 0: nothing
    };
    const std::vector<Case> cases = {
        {"identical", horizontalEdge(0, 200, 50), 0},
        {"bump +4", edgeWithBump(0, 200, 50, 130, 10, 4.f), 13},
        {"notch -4", edgeWithBump(0, 200, 50, 130, 10, -4.f), 14},
        // Threshold 3 from the default rows' limit.
        {"bump +2.5", edgeWithBump(0, 200, 50, 130, 10, 2.5f), 0},
    };
    for (const Case& c : cases) {
        // The cleared flag forces the contour path although size 50 would suit the circle path.
        // The contours can therefore be straight edges, as no circle is fitted to them.
        PadFeature f(50.f, kCenter, {0});
        f.item.onlineCels.add(c.online);
        f.item.refCels.add(horizontalEdge(0, 200, 50));
        FeatureDefects defects;
        const bool kept = defaultDetector().detect(f.item, defects, 1);
        EXPECT_EQ(f.item.work.match.radius, -1.f) << c.name;
        if (c.code == 0) {
            EXPECT_FALSE(kept) << c.name;
            EXPECT_TRUE(defects.padDefects.empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(kept) << c.name;
        ASSERT_EQ(defects.padDefects.size(), 1u) << c.name;
        const PadDefect& d = defects.padDefects[0];
        EXPECT_EQ(d.type, c.code) << c.name;
        EXPECT_EQ(d.mode, 1) << c.name;
        // There is no expected circle on this path, so the diameter stays 0, unlike in the defects
        // of the size check.
        EXPECT_EQ(d.expectedDiameter, 0.f) << c.name;
        EXPECT_NEAR(d.depth, 4.f, 1e-3f) << c.name;
        // The bump moves the ten vertices 130 to 139, and the segment is widened by two on each
        // side. That makes 14 points, one pixel apart, and a length of 13.
        EXPECT_NEAR(d.length, 13.f, 1e-3f) << c.name;  // vertices 128..141
        ASSERT_EQ(d.points.size(), 14u) << c.name;
        EXPECT_EQ(d.points.front(), cv::Point2f(128, 50)) << c.name;
        EXPECT_EQ(d.points.back(), cv::Point2f(141, 50)) << c.name;
    }
}

TEST(CirclePadDetector, ContourPathWithoutContours) {
    PadFeature f(50.f, kCenter, {0});
    FeatureDefects defects;
    EXPECT_FALSE(defaultDetector().detect(f.item, defects, 1));
    // The path is marked even when there is nothing to compare, so -1 says which path was chosen
    // and not that a comparison took place.
    EXPECT_EQ(f.item.work.match.radius, -1.f);
    EXPECT_TRUE(defects.padDefects.empty());
}

// The four tables are looked up at twice the expected radius, the switch's
// offset taken off the pad's size first: size 22, offset 2, key 40.
TEST(CirclePadDetector, CirclePathSizeRowsAreKeyedByTheExpectedDiameter) {
    CirclePadDetector::Params p;
    p.max_size_group = {{0, 30, 0.05f}, {30, 42, 0.5f}, {42, 100, 0.05f}};
    DetectorSwitch sw;
    sw.offset = 2.f;
    const CirclePadDetector detector(sw, p);
    struct Case {
        double radius;
        int code;  // 0: nothing
    };
    // Allowed up to 20 x 1.5 = 30; a key of 20 or 44 would allow only 21 or 23.1.
    for (const Case& c : std::vector<Case>{{24.0, 0}, {28.0, 0}, {31.0, 11}}) {
        PadFeature f(22.f, kCenter, {1});
        f.item.onlineCels.add(padOutline(kCenter, c.radius));
        FeatureDefects defects;
        EXPECT_EQ(detector.detect(f.item, defects, 1), c.code != 0) << c.radius;
        if (c.code == 0) {
            EXPECT_TRUE(defects.padDefects.empty()) << c.radius;
            continue;
        }
        ASSERT_EQ(defects.padDefects.size(), 1u) << c.radius;
        EXPECT_EQ(defects.padDefects[0].type, c.code) << c.radius;
        // The reported diameter has the offset taken off as well: 2 x (22 - 2) = 40, where the raw
        // size would give 44.
        EXPECT_FLOAT_EQ(defects.padDefects[0].expectedDiameter, 40.f) << c.radius;
    }
}

TEST(CirclePadDetector, CirclePathThresholdScalesWithTheFittedDiameter) {
    // A radius-20 pad with a radial step of `step` over polar angles
    // -0.2..0.2; rows at key 40 with limit 10: threshold min(40 x ratio, 10).
    struct Case {
        float ratio;
        double step;
        int code;  // 0: nothing
    };
    const std::vector<Case> cases = {
        {0.05f, 2.5, 13},  // threshold 2, where the default rows give 3
        {0.05f, -2.5, 14},
        {0.1f, 2.5, 0},    // threshold 4
        {0.1f, 5.5, 13},
        {0.1f, -5.5, 14},
    };
    for (const Case& c : cases) {
        CirclePadDetector::Params p;
        // The first row is a trap for a lookup by radius: key 20 would give a threshold of min(40
        // x 0.001, 0.5) = 0.04, and the step of 2.5 at ratio 0.1 would then be reported.
        p.prot_group = {{0, 30, 0.5f, 0.001f, 0, 0}, {30, 50, 10.f, c.ratio, 0, 0}};
        // Sharing the rows lets the negative steps be judged by the same thresholds as the
        // positive ones.
        p.nick_group = p.prot_group;
        const std::string name = std::to_string(c.ratio) + " step " + std::to_string(c.step);
        PadFeature f(20.f, kCenter, {1});
        const double step = c.step;
        f.item.onlineCels.add(closedCircle(kCenter, 126, 1.0, [step](double a) {
            return std::fabs(angleDiff(a, 0.0)) <= 0.2 ? 20.0 + step : 20.0;
        }));
        FeatureDefects defects;
        CirclePadDetector(DetectorSwitch(), p).detect(f.item, defects, 1);
        std::vector<int> codes;
        for (const PadDefect& d : defects.padDefects) codes.push_back(d.type);
        // Comparing the whole list of codes also catches a second defect or one of the opposite
        // sign, which a check of the first entry would miss.
        EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{}) << name;
    }
}

TEST(CirclePadDetector, ContourPathThresholdIsTheRowLimit) {
    // Contour path (a pad flag off), size 20: rows at key 40 with limit 2.5
    // and a tiny ratio; the comparison's threshold is the limit itself.
    CirclePadDetector::Params p;
    // Both mistakes would show. Applying the ratio would give min(40 x 0.01, 2.5) = 0.4 and report
    // the bumps of 2, while the row for key 20, with its limit of 10, would miss the bumps of 3.
    p.prot_group = {{0, 30, 10.f, 0.33f, 0, 0}, {30, 50, 2.5f, 0.01f, 0, 0}};
    p.nick_group = p.prot_group;
    const CirclePadDetector detector(DetectorSwitch(), p);
    struct Case {
        float bump;
        int code;  // 0: nothing
    };
    for (const Case& c : std::vector<Case>{{3.f, 13}, {-3.f, 14}, {2.f, 0}, {-2.f, 0}}) {
        // Size 20 lies inside the circle range, so it is the second flag alone that sends this pad
        // to the contour path.
        PadFeature f(20.f, kCenter, {1, 0});
        f.item.onlineCels.add(edgeWithBump(0, 200, 50, 130, 10, c.bump));
        f.item.refCels.add(horizontalEdge(0, 200, 50));
        FeatureDefects defects;
        EXPECT_EQ(detector.detect(f.item, defects, 1), c.code != 0) << c.bump;
        std::vector<int> codes;
        for (const PadDefect& d : defects.padDefects) codes.push_back(d.type);
        EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.bump;
        EXPECT_EQ(f.item.work.match.radius, -1.f) << c.bump;
    }
}

TEST(CirclePadDetector, SizeDefectOnlyInModeOneElseTheContourCheckRuns) {
    // 1.4 times the expected radius with a 4-pixel bump: in mode 1 only the
    // size defect; in any other mode the bump (threshold min(56 x 0.33, 3)).
    for (int mode : {1, 0, 2}) {
        PadFeature f(20.f, kCenter, {1});
        f.item.onlineCels.add(closedCircle(kCenter, 176, 1.0, [](double a) {
            return std::fabs(angleDiff(a, 0.0)) <= 0.15 ? 32.0 : 28.0;
        }));
        FeatureDefects defects;
        EXPECT_TRUE(defaultDetector().detect(f.item, defects, mode)) << mode;
        ASSERT_EQ(defects.padDefects.size(), 1u) << mode;
        const PadDefect& d = defects.padDefects[0];
        // Modes 0 and 2 have to agree, so the size defect is tied to mode 1 itself and not to any
        // non-zero mode.
        EXPECT_EQ(d.type, mode == 1 ? 11 : 13) << mode;
        EXPECT_EQ(d.mode, mode);
        if (mode == 1) continue;
        // The depth is taken from the fitted circle of radius 28, which gives 32 - 28 = 4.
        // Measured from the expected radius of 20 it would be 12.
        EXPECT_NEAR(d.depth, 4.f, 0.5f) << mode;
        EXPECT_NEAR(d.measuredDiameter, 56.f, 0.5f) << mode;
        // Here the defect is described by its points. The complete contours belong to the size
        // defect, so code that draws defects has to handle either list being empty.
        EXPECT_TRUE(d.contours.empty()) << mode;
        for (const cv::Point2f& p : d.points) EXPECT_GT(p.x, kCenter.x + 25.f) << p;
    }
}
