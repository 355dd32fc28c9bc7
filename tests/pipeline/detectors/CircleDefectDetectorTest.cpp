/*
 * Tests the detector that fits a circle to the contours of a round pad and then reports size and
 * contour defects. Contours become mates (sample points with normals), fit turns these into a
 * circle that the detector keeps and also writes to the match record, and checkSize and
 * detectContourDefects measure against that circle, so fit has to run first. The synthetic
 * contours have known centres and radii. Defect codes used here are 11 for too large, 12 for too
 * small, 13 for an outward run and 14 for an inward one.
 */
#include "pipeline/detectors/CircleDefectDetector.h"

#include "tests/pipeline/detectors/DetectorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using dettest::circlePoints;
using dettest::contoursOf;
using dettest::densePointCount;

// The coordinates differ, so that swapping x and y would not go unnoticed.
const cv::Point2f kCenter(80.f, 70.f);

// Moves points [from, from + count) of the list radially by `by` (+ out, - in).
std::vector<cv::Point2f> withRadialStep(std::vector<cv::Point2f> pts, cv::Point2f c, int from, int count, float by) {
    // Scaling the vector from the centre keeps a point's direction: with radius 20 and by = -4 the
    // factor is 16 / 20 = 0.8. A point on the centre itself would divide by zero, and from + count
    // must not exceed the size of the list.
    for (int k = from; k < from + count; ++k) {
        const cv::Point2f v = pts[k] - c;
        pts[k] = c + v * ((static_cast<float>(cv::norm(v)) + by) / static_cast<float>(cv::norm(v)));
    }
    return pts;
}

// A mate's normal is the chord between the points one step before and one step after it, turned by
// a right angle. At point 2 the chord runs from point 0 to point 4, which is (4, 1.6), and the
// normal is (1.6, -4) divided by 4.31. The points lie on a parabola, so each sample has a
// different normal and a wrong neighbour would be noticed.
TEST(CircleDefectDetector, MatesOfATwelvePointContour) {
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < 12; ++i) pts.emplace_back(static_cast<float>(i), static_cast<float>(i * i) * 0.1f);
    std::vector<FitMate> mates;
    CircleDefectDetector::makeMates(contoursOf({pts}), mates);
    // step = round(11 / 6) = 2: samples at k = 4, 6, 8, 10 on points 2, 4, 6, 8
    ASSERT_EQ(mates.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const int at = 2 + 2 * i;
        EXPECT_EQ(mates[i].point, pts[at]);
        const cv::Point2f d = pts[at + 2] - pts[at - 2];
        const float len = static_cast<float>(cv::norm(d));
        EXPECT_NEAR(mates[i].normal.x, d.y / len, 1e-6);
        EXPECT_NEAR(mates[i].normal.y, -d.x / len, 1e-6);
        EXPECT_EQ(mates[i].weight, 1.0f);
        EXPECT_FALSE(mates[i].used);
    }
    // A contour shorter than 2 step + 1 points gives nothing.
    CircleDefectDetector::makeMates(contoursOf({{{0, 0}, {1, 0}}}), mates);
    // The vector still held the four mates of the first call, so this also shows that makeMates
    // clears its output.
    EXPECT_TRUE(mates.empty());
}

TEST(CircleDefectDetector, FitRecoversCircleFromOffCentreStart) {
    const float radii[] = {10, 20, 30, 40, 50, 60};
    const float offsets[] = {0.1f, 0.2f, 0.3f};
    for (float r : radii) {
        for (float off : offsets) {
            for (int dirIdx = 0; dirIdx < 8; ++dirIdx) {
                // The extra 0.3 rad keeps the eight start directions off the axes and diagonals,
                // where errors in x and y could cancel by symmetry.
                const double a = dirIdx * CV_PI / 4 + 0.3;
                const cv::Point2f start =
                    kCenter + cv::Point2f(static_cast<float>(off * r * std::cos(a)), static_cast<float>(off * r * std::sin(a)));
                SCOPED_TRACE(testing::Message() << "r " << r << " offset " << off << " dir " << dirIdx);
                CircleDefectDetector det;
                MatchRecord match;
                det.fit(contoursOf({circlePoints(kCenter, r, densePointCount(r))}), match, start, r);
                ASSERT_TRUE(match.fitted);
                EXPECT_NEAR(match.center.x, kCenter.x, 0.02);
                EXPECT_NEAR(match.center.y, kCenter.y, 0.02);
                EXPECT_NEAR(match.radius, r, 0.02);
                const cv::Vec3f c = det.getCircle();
                EXPECT_EQ(c[0], match.center.x);
                EXPECT_EQ(c[2], match.radius);
                // Points, flags and mates are parallel lists: entry i of each belongs to the same
                // sample.
                EXPECT_EQ(match.points.size(), match.mates.size());
                EXPECT_EQ(match.flags.size(), match.mates.size());
            }
        }
    }
}

TEST(CircleDefectDetector, OutwardNormalsFallBackToExpectedCentre) {
    CircleDefectDetector det;
    MatchRecord match;
    // The last argument reverses the order of the points and with it the direction of the normals.
    // Centre and radius are already exact, so the normals are the one reason left to reject the
    // samples.
    det.fit(contoursOf({circlePoints(kCenter, 20, 126, false)}), match, kCenter, 20);
    EXPECT_FALSE(match.fitted);
    EXPECT_EQ(match.center, kCenter);
    EXPECT_NEAR(match.radius, 20.f, 1e-3);
    for (unsigned char f : match.flags) EXPECT_EQ(f, 0);
}

TEST(CircleDefectDetector, NoSamplesFallsBackToExpectedCircle) {
    CircleDefectDetector det;
    MatchRecord match;
    // Two points are too few for a single mate. The expected circle is still stored in the
    // detector, so later checks have one to measure against.
    det.fit(contoursOf({{{1, 1}, {2, 2}}}), match, kCenter, 15);
    EXPECT_FALSE(match.fitted);
    EXPECT_EQ(det.getCircle(), cv::Vec3f(kCenter.x, kCenter.y, 15));
    EXPECT_TRUE(match.mates.empty());
}

// The size check with the default row ratios: too large above 1.33 r0, too
// small below 0.67 r0. Pads beyond half a radius off fall outside the fit's
// reach, and still report their measured size rather than the expected one.
TEST(CircleDefectDetector, SizeTable) {
    const float r0 = 20.f;
    const float upper = 1.f + 0.33f, lower = 1.f - 0.33f;
    struct Case {
        float scale;
        int code;
    };
    // The cases bracket both limits: with r0 = 20 these are 13.4 and 26.6, and the radii next to
    // them are 12 and 13.6 below, 26.4 and 26.8 above.
    const Case cases[] = {{0.45f, 12}, {0.6f, 12}, {0.68f, 0}, {1.32f, 0}, {1.34f, 11}, {1.4f, 11}, {1.6f, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const float r = r0 * c.scale;
        const auto cels = contoursOf({circlePoints(kCenter, r, densePointCount(r))});
        CircleDefectDetector det;
        MatchRecord match;
        det.fit(cels, match, kCenter, r0);
        PadDefect size;
        // An upper limit of 1e12 and a lower one of 0 cannot be reached, which leaves the decision
        // to the ratios.
        det.checkSize(size, cels, match, r0, upper, lower, 1e12f, 0.f);
        EXPECT_EQ(size.type, c.code);
        EXPECT_EQ(size.expectedDiameter, 2 * r0);
        EXPECT_NEAR(size.measuredDiameter, 2 * r, 0.1);
        EXPECT_EQ(size.contours.size(), c.code == 0 ? 0u : 1u);
    }
}

TEST(CircleDefectDetector, SizeDefectCarriesEveryContour) {
    const auto cels = contoursOf({circlePoints(kCenter, 20, 126), circlePoints(kCenter, 20, 40)});
    CircleDefectDetector det;
    MatchRecord match;
    // The true radius is 6 px off the expected 14, less than half of it, so the fit still reaches
    // the contour. The ratio 20 / 14 = 1.43 then exceeds 1.33.
    det.fit(cels, match, kCenter, 14);
    ASSERT_TRUE(match.fitted);
    PadDefect size;
    det.checkSize(size, cels, match, 14, 1.33f, 0.67f, 1e12f, 0.f);
    EXPECT_EQ(size.type, 11);
    EXPECT_EQ(size.expectedDiameter, 28.f);
    EXPECT_NEAR(size.measuredDiameter, 40.f, 0.05);
    ASSERT_EQ(size.contours.size(), 2u);
    EXPECT_EQ(size.contours[1].size(), 40u);
    // The mapped points come from both contours: 126 + 40.
    EXPECT_EQ(match.mappedPoints.size(), 166u);

    // The limits act on their own: r = 20 is above an upper limit of 19 and
    // below a lower limit of 21 (too small wins).
    PadDefect limited;
    // Ratios of 10 and 0 allow radii from 0 to 200, so here the absolute limits alone can raise a
    // defect.
    det.checkSize(limited, cels, match, 20, 10.f, 0.f, 19.f, 0.f);
    EXPECT_EQ(limited.type, 11);
    det.checkSize(limited, cels, match, 20, 10.f, 0.f, 19.f, 21.f);
    EXPECT_EQ(limited.type, 12);
}

// Runs against the fitted circle of a clean pad, default row thresholds
// min(2 r * 0.33, 3.0) = 3.0.
TEST(CircleDefectDetector, ContourRunsTable) {
    const float r = 20.f;
    const std::vector<cv::Point2f> clean = circlePoints(kCenter, r, 126);
    struct Case {
        float step;  // radial displacement of 8 points
        int code;    // 0: no run
    };
    const Case cases[] = {{2.f, 0}, {-2.f, 0}, {4.f, 13}, {-4.f, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        CircleDefectDetector det;
        MatchRecord match;
        // The fit uses the clean contour and the bumped one is checked against it afterwards;
        // fitting the bumped one would let the defect pull the circle towards itself.
        det.fit(contoursOf({clean}), match, kCenter, r);
        const auto bumped = contoursOf({withRadialStep(clean, kCenter, 30, 8, c.step)});
        std::vector<PadDefect> out;
        // 2 x 20 x 0.33 = 13.2 is above the cap of 3.0, so the cap applies: a step of 2 px stays
        // below it and 4 px exceeds it.
        det.detectContourDefects(out, bumped, match, r, {0}, 0.33f, 0.33f, 3.0f, 3.0f);
        if (c.code == 0) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        const PadDefect& d = out[0];
        EXPECT_EQ(d.type, c.code);
        ASSERT_EQ(d.points.size(), 10u);  // the 8 points widened by one on either side
        // The displaced points are 30 to 37, so the widened run goes from 29 to 38 and both ends
        // lie on the undisturbed contour.
        EXPECT_EQ(d.points.front(), bumped[0].points[29].pos);
        EXPECT_EQ(d.points.back(), bumped[0].points[38].pos);
        EXPECT_NEAR(d.depth, 4.f, 0.02);
        EXPECT_EQ(d.expectedDiameter, 2 * r);
        EXPECT_NEAR(d.measuredDiameter, 2 * r, 0.05);
        // 9 steps of 2 pi r / 126 along the circle
        EXPECT_NEAR(d.length, 9 * 2 * CV_PI * r / 126, 0.05);
        // Each reference point is the run's counterpart on the fitted circle, whatever the
        // direction of the bump.
        for (const cv::Point2f& q : d.refPoints) EXPECT_NEAR(cv::norm(q - kCenter), r, 0.02);
        // area between the run and its arc: 8 points 4 px off, about 8 x 4 px
        EXPECT_GT(d.area, 20.f);
        EXPECT_LT(d.area, 45.f);
        EXPECT_EQ(match.mappedPoints.size(), 10u);
        EXPECT_EQ(d.mode, 1);
    }
}

// A flag of 1 takes the contour at the same index out of the check. The first contour has an
// outward bump and the second an inward one, so the code tells which of them was examined: {1, 0}
// leaves the second and gives 14. With both examined, the defects come in contour order.
TEST(CircleDefectDetector, CircleFlagsSelectContours) {
    const std::vector<cv::Point2f> clean = circlePoints(kCenter, 20, 126);
    const std::vector<cv::Point2f> bumped = withRadialStep(clean, kCenter, 30, 8, 4.f);
    const auto cels = contoursOf({bumped, withRadialStep(clean, kCenter, 60, 8, -4.f)});
    CircleDefectDetector det;
    MatchRecord fitRecord;
    det.fit(contoursOf({clean}), fitRecord, kCenter, 20);

    struct Case {
        std::vector<int> flags;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {{1, 0}, {14}},
        {{0, 1}, {13}},
        {{1, 1}, {}},
        {{0, 0}, {13, 14}},
        {{1}, {13, 14}},  // count mismatch: reported, every contour examined
    };
    for (const Case& c : cases) {
        // The record is new and was never fitted, so the circle used here is the one the detector
        // kept from its own fit.
        MatchRecord match;
        std::vector<PadDefect> out;
        det.detectContourDefects(out, cels, match, 20, c.flags, 0.33f, 0.33f, 3.0f, 3.0f);
        std::vector<int> codes;
        for (const PadDefect& d : out) codes.push_back(d.type);
        EXPECT_EQ(codes, c.codes) << c.flags.size();
    }
}

}  // namespace
