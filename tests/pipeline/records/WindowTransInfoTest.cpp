/*
 * Checks how a window's reference rectangle is carried into the online image. setRefRect asks a
 * mapper for the local affine and derives from it both directions, the window-to-online transform,
 * the four corners and the online rectangle; applyCorrection then changes that state in place. The
 * tests feed in known affines through small mappers and compare the results with values worked out
 * by hand or by a separate calculation. Rectangles with an empty diagonal span and malformed
 * matrices get cases of their own.
 */
#include "pipeline/records/WindowTransInfo.h"

#include "tests/support/AffineTestRegistrator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Test mapper whose local transform at every point is refToOnline.
AffineTestRegistrator mapperWithRefToOnline(const cv::Matx23d& refToOnline) {
    // The row (0, 0, 1) makes the affine square so that it can be inverted; the affine passed in
    // must therefore be invertible.
    cv::Matx33d full(refToOnline(0, 0), refToOnline(0, 1), refToOnline(0, 2), refToOnline(1, 0), refToOnline(1, 1),
                     refToOnline(1, 2), 0, 0, 1);
    cv::Matx33d inv = full.inv();
    // AffineTestRegistrator is built from the online-to-reference direction, hence the inverse is
    // handed over and its last row dropped.
    cv::Mat onlineToRef = (cv::Mat_<double>(2, 3) << inv(0, 0), inv(0, 1), inv(0, 2), inv(1, 0), inv(1, 1), inv(1, 2));
    return AffineTestRegistrator(onlineToRef);
}

// Evaluates the affine in double and rounds only the result, giving the tests an expectation that
// does not go through AffineTransformer.
cv::Point2f apply(const cv::Matx23d& m, cv::Point2f p) {
    return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                       static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

void expectNear(cv::Point2f a, cv::Point2f b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
}

void expectNear(const cv::Matx23d& a, const cv::Matx23d& b, double tol, const std::string& what) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(a.val[i], b.val[i], tol) << what << " entry " << i;
}

// A mapper that hands back a malformed local transform.
class ShapeRegistrator : public RegistratorBase {
public:
    explicit ShapeRegistrator(cv::Mat m) : m_(std::move(m)) {}
    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    // Overriding one overload hides any others of that name in the base class, which is why both
    // names are brought in with using above. The point passes through unchanged, so only the
    // matrix can cause a failure.
    cv::Mat mapOnlineToRef(cv::Point2f p, cv::Point2f& q) const override { q = p; return m_; }
    cv::Mat mapRefToOnline(cv::Point2f p, cv::Point2f& q) const override { q = p; return m_; }

private:
    cv::Mat m_;
};

}  // namespace

TEST(WindowTransInfo, DefaultRecord) {
    WindowTransInfo w;
    EXPECT_EQ(w.id, -1);
    EXPECT_FALSE(w.valid);
    EXPECT_EQ(w.regionIndex, -1);
    EXPECT_EQ(w.refRect, cv::Rect2f());
    EXPECT_EQ(w.onlineRect, cv::Rect2f());
    EXPECT_EQ(w.matchPass, 0);
    EXPECT_EQ(w.extraValue, 0.f);
    const cv::Matx23d identity(1, 0, 0, 0, 1, 0);
    EXPECT_EQ(w.refToOnline.getMatrix(), identity);
    EXPECT_EQ(w.onlineToRef.getMatrix(), identity);
    EXPECT_EQ(w.windowToOnline.getMatrix(), identity);
    // With identity transforms and an online rectangle at (0, 0), an untouched record returns the
    // point as it is.
    EXPECT_EQ(w.toOnlineWindow(cv::Point2f(3.5f, -2.f)), cv::Point2f(3.5f, -2.f));
}

TEST(WindowTransInfo, TranslationExample) {
    // refRect (10, 20, 30, 40), local transform a translation by (5, -3).
    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(-5, 3));
    WindowTransInfo w;
    w.setRefRect(cv::Rect2f(10, 20, 30, 40), mapper);
    expectNear(w.refToOnline.getMatrix(), cv::Matx23d(1, 0, 5, 0, 1, -3), 1e-12, "refToOnline");
    expectNear(w.onlineToRef.getMatrix(), cv::Matx23d(1, 0, -5, 0, 1, 3), 1e-12, "onlineToRef");
    // Window-local points are first shifted by the rectangle's corner, then mapped: 10 + 5 = 15
    // and 20 - 3 = 17.
    expectNear(w.windowToOnline.getMatrix(), cv::Matx23d(1, 0, 15, 0, 1, 17), 1e-12, "windowToOnline");
    EXPECT_EQ(w.corners[0], cv::Point2f(15, 17));
    EXPECT_EQ(w.corners[1], cv::Point2f(45, 17));
    // Corners run top left, top right, bottom right, bottom left; this one is reference (40, 60)
    // moved by (5, -3).
    EXPECT_EQ(w.corners[2], cv::Point2f(45, 57));
    EXPECT_EQ(w.corners[3], cv::Point2f(15, 57));
    EXPECT_EQ(w.onlineRect, cv::Rect2f(15, 17, 30, 40));
    // A window-local point in the crop frame: (2, 3) -> (12, 23) ref -> (17, 20) online -> (2, 3).
    EXPECT_EQ(w.toOnlineWindow(cv::Point2f(2, 3)), cv::Point2f(2, 3));
    EXPECT_EQ(w.toOnlineWindow(std::vector<cv::Point2f>{{0, 0}, {30, 40}}),
              (std::vector<cv::Point2f>{{0, 0}, {30, 40}}));
}

TEST(WindowTransInfo, TransformsAgainstATableOfRectanglesAndAffines) {
    const double c = std::cos(0.3), s = std::sin(0.3);
    // In order: identity, translation, uneven scaling, a turn by 0.3 radians, a quarter turn, a
    // shear and a mirroring. The last reverses the orientation of the corners, so no code may rely
    // on corner 0 being the smallest.
    const cv::Matx23d affines[] = {
        {1, 0, 0, 0, 1, 0},           {1, 0, -7.5, 0, 1, 12.25}, {2, 0, 1, 0, 0.5, -4},
        {c, -s, 30, s, c, -10},       {0, -1, 100, 1, 0, 5},     {1.1, 0.2, -3, -0.15, 0.9, 8},
        {-1, 0, 200, 0, 1, 0},
    };
    // In the last rectangle the height is 0: corners 0 and 3 coincide, as do 1 and 2, so both
    // diagonals span the same box.
    const cv::Rect2f rects[] = {{10, 20, 30, 40}, {0, 0, 256, 256}, {123.5f, 77.25f, 64, 17}, {-5, 8, 12, 0}};
    for (const cv::Matx23d& a : affines) {
        AffineTestRegistrator mapper = mapperWithRefToOnline(a);
        for (const cv::Rect2f& r : rects) {
            WindowTransInfo w;
            w.setRefRect(r, mapper);
            std::ostringstream what;
            what << "affine " << a << " rect " << r;
            expectNear(w.refToOnline.getMatrix(), a, 1e-9, what.str() + " refToOnline");
            const cv::Point2f refCorners[4] = {{r.x, r.y}, {r.x + r.width, r.y},
                                               {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
            // The bounding box is gathered from the expected corners rather than from w.corners,
            // so an error there cannot hide itself.
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (int i = 0; i < 4; ++i) {
                const cv::Point2f expected = apply(a, refCorners[i]);
                expectNear(w.corners[i], expected, 1e-3f, what.str() + " corner");
                minX = std::min(minX, expected.x);
                minY = std::min(minY, expected.y);
                maxX = std::max(maxX, expected.x);
                maxY = std::max(maxY, expected.y);
            }
            // For these shapes the union of the two diagonal spans is the corners' bounding box.
            EXPECT_NEAR(w.onlineRect.x, minX, 1e-3) << what.str();
            EXPECT_NEAR(w.onlineRect.y, minY, 1e-3) << what.str();
            EXPECT_NEAR(w.onlineRect.width, maxX - minX, 2e-3) << what.str();
            EXPECT_NEAR(w.onlineRect.height, maxY - minY, 2e-3) << what.str();
            for (cv::Point2f p : {cv::Point2f(0, 0), cv::Point2f(3.5f, 9), cv::Point2f(-2, 40)}) {
                // windowToOnline takes window-local points, so the expectation adds the
                // rectangle's corner first. The point (-2, 40) lies outside the window and must
                // map like the others, without clamping.
                expectNear(w.windowToOnline.transform(p), apply(a, p + r.tl()), 1e-3f, what.str() + " windowToOnline");
                const cv::Point2f back = w.onlineToRef.transform(w.refToOnline.transform(p));
                expectNear(back, p, 1e-3f, what.str() + " inverse");
            }
        }
    }
}

TEST(WindowTransInfo, OnlineRectFollowsTheUnionRuleWithDegenerateDiagonals) {
    // Rotated by 45 degrees and scaled by sqrt(2): the square (0, 0, 10, 10)
    // has corners (0, 0), (10, 10), (0, 20), (-10, 10). Corners 0 and 2 span a
    // rectangle of width 0, corners 1 and 3 one of height 0; both are empty,
    // so the union is the second one, not the corners' bounding box.
    AffineTestRegistrator mapper = mapperWithRefToOnline(cv::Matx23d(1, -1, 0, 1, 1, 0));
    WindowTransInfo w;
    w.setRefRect(cv::Rect2f(0, 0, 10, 10), mapper);
    EXPECT_EQ(w.corners[0], cv::Point2f(0, 0));
    EXPECT_EQ(w.corners[1], cv::Point2f(10, 10));
    EXPECT_EQ(w.corners[2], cv::Point2f(0, 20));
    EXPECT_EQ(w.corners[3], cv::Point2f(-10, 10));
    // Corners 1 and 3 give x from -10 to 10 at y = 10, so the height is 0 although the corners
    // reach from y = 0 to 20.
    EXPECT_EQ(w.onlineRect, cv::Rect2f(-10, 10, 20, 0));
    // One diagonal degenerate: the union is the other span.
    // Corners (0, 0), (10, 20), (0, 30), (-10, 10): the first span is empty.
    w.setRefRect(cv::Rect2f(0, 0, 10, 10), mapperWithRefToOnline(cv::Matx23d(1, -1, 0, 2, 1, 0)));
    // The corners' bounding box would be (-10, 0, 20, 30); the union leaves out corners 0 and 2.
    EXPECT_EQ(w.onlineRect, cv::Rect2f(-10, 10, 20, 10));
    // Corners (0, 0), (20, 10), (10, 20), (-10, 10): the second span is empty.
    w.setRefRect(cv::Rect2f(0, 0, 10, 10), mapperWithRefToOnline(cv::Matx23d(2, -1, 0, 1, 1, 0)));
    // Here the bounding box would be (-10, 0, 30, 20). The same record is set for the third time,
    // so nothing of an earlier rectangle may remain in the union.
    EXPECT_EQ(w.onlineRect, cv::Rect2f(0, 0, 10, 20));
}

TEST(WindowTransInfo, LocalTransformOfAnotherDepthIsConverted) {
    // The matrix holds floats while the record's transforms hold doubles; reading its bytes
    // without conversion would give wrong values instead of the shift (2, 3).
    ShapeRegistrator mapper((cv::Mat_<float>(2, 3) << 1, 0, 2, 0, 1, 3));
    WindowTransInfo w;
    w.setRefRect(cv::Rect2f(0, 0, 4, 4), mapper);
    EXPECT_EQ(w.corners[0], cv::Point2f(2, 3));
}

TEST(WindowTransInfo, MalformedLocalTransformRaises) {
    // The element type is already double, so the 3x3 shape is the only thing left to reject.
    ShapeRegistrator mapper(cv::Mat::eye(3, 3, CV_64F));
    WindowTransInfo w;
    EXPECT_THROW(w.setRefRect(cv::Rect2f(0, 0, 4, 4), mapper), cv::Exception);
}

TEST(WindowTransInfo, IdentityCorrectionChangesNothing) {
    AffineTestRegistrator mapper = mapperWithRefToOnline(cv::Matx23d(1.05, 0.1, 4, -0.1, 0.95, -6));
    WindowTransInfo w;
    w.setRefRect(cv::Rect2f(50, 60, 100, 80), mapper);
    // applyCorrection overwrites the record, so the comparison needs a copy taken beforehand.
    WindowTransInfo before = w;
    w.applyCorrection(AffineTransformer());
    expectNear(w.refToOnline.getMatrix(), before.refToOnline.getMatrix(), 1e-9, "refToOnline");
    expectNear(w.onlineToRef.getMatrix(), before.onlineToRef.getMatrix(), 1e-9, "onlineToRef");
    expectNear(w.windowToOnline.getMatrix(), before.windowToOnline.getMatrix(), 1e-9, "windowToOnline");
    for (int i = 0; i < 4; ++i) expectNear(w.corners[i], before.corners[i], 1e-3f, "corner");
    EXPECT_NEAR(w.onlineRect.width, before.onlineRect.width, 1e-3);
}

TEST(WindowTransInfo, TranslationCorrectionMovesTheWindowLeft) {
    AffineTestRegistrator mapper = AffineTestRegistrator::translation(cv::Point2f(-5, 3));
    WindowTransInfo w;
    w.setRefRect(cv::Rect2f(10, 20, 30, 40), mapper);
    const cv::Point2f q(22, 31);
    const cv::Point2f oldRef = w.onlineToRef.transform(q);
    // The correction acts on the reference side. The pixel (22, 31) used to map to (17, 34) and
    // now maps to (18, 34).
    w.applyCorrection(AffineTransformer(cv::Matx23d(1, 0, 1, 0, 1, 0)));
    expectNear(w.onlineToRef.transform(q), oldRef + cv::Point2f(1, 0), 1e-4f, "reference point");
    // Reference points now belong to online pixels one further left, since refToOnline is the
    // inverse: the corner goes from 15 to 14 while y stays at 17.
    EXPECT_EQ(w.corners[0], cv::Point2f(14, 17));
    EXPECT_EQ(w.onlineRect, cv::Rect2f(14, 17, 30, 40));
    expectNear(w.windowToOnline.getMatrix(), cv::Matx23d(1, 0, 14, 0, 1, 17), 1e-9, "windowToOnline");
}

TEST(WindowTransInfo, GeneralCorrectionAgainstItsDefinition) {
    const cv::Matx23d a(0.9, -0.2, 12, 0.25, 1.1, -4);
    AffineTestRegistrator mapper = mapperWithRefToOnline(a);
    WindowTransInfo w;
    w.setRefRect(cv::Rect2f(30, 40, 64, 48), mapper);
    const WindowTransInfo before = w;
    const cv::Matx23d g(1.02, 0.03, -1.5, -0.01, 0.98, 2.0);
    w.applyCorrection(AffineTransformer(g));
    const cv::Point2f tl(30, 40);
    for (cv::Point2f q : {cv::Point2f(0, 0), cv::Point2f(40, 70), cv::Point2f(100, 20)}) {
        // The correction works in window-local coordinates: subtract the rectangle's corner, apply
        // g, add the corner back. A pure translation gives the same result in either frame, so it
        // takes the rotation and scale parts of g to tell them apart.
        const cv::Point2f expected = tl + apply(g, before.onlineToRef.transform(q) - tl);
        expectNear(w.onlineToRef.transform(q), expected, 1e-3f, "onlineToRef");
        expectNear(w.refToOnline.transform(expected), q, 1e-3f, "refToOnline");
    }
    // Corner 2 of the rectangle is (30 + 64, 40 + 48) = (94, 88); the corners must be recomputed
    // with the corrected transform.
    expectNear(w.corners[2], w.refToOnline.transform(cv::Point2f(94, 88)), 1e-4f, "corner");
}
