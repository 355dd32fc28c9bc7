/*
 * Checks a planar affine transform stored as a 2x3 matrix: estimating it from point pairs,
 * inverting, composing, translating, and applying it to single points and lists. A table drives
 * the estimation from zero to five pairs, including the degenerate inputs that fall back to a
 * translation or the identity. Where expected entries can be represented exactly the tolerance is
 * 0; elsewhere it allows for rounding. Random matrices come from fixed seeds, so a failure can be
 * repeated.
 */
#include "foundation/geometry/AffineTransformer.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Points = std::vector<cv::Point2f>;

// A tolerance of 0 demands equal entries. The checks are not fatal, so one call reports each wrong
// entry along with the whole matrix.
void expectMatrixNear(const cv::Matx23d& got, const cv::Matx23d& want, double tol) {
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isfinite(got(r, c))) << "entry " << r << "," << c;
            EXPECT_NEAR(got(r, c), want(r, c), tol) << "entry " << r << "," << c << "\n" << got;
        }
    }
}

// Computes in double and rounds to float once, at the end, so targets carry as little error as
// their type permits.
Points mapped(const cv::Matx23d& m, const Points& src) {
    Points out;
    for (const cv::Point2f& p : src) {
        out.emplace_back(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                         static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
    }
    return out;
}

const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);
// Sends (x, y) to (x + 2y + 3, -x + 0.5y + 4). The coefficients are exact in binary, which lets
// several tests compare without a tolerance.
const cv::Matx23d kGeneral(1, 2, 3, -1, 0.5, 4);

struct EstimateCase {
    std::string name;
    Points src;
    Points dst;
    cv::Matx23d expected;
    // Largest allowed difference per matrix entry; 0 where the result must be exact.
    double tol;
};

std::vector<EstimateCase> estimateCases() {
    const Points four = {{0, 0}, {4, 0}, {0, 2}, {3, 3}};
    Points fiveWithOutlier = {{0, 0}, {4, 0}, {0, 2}, {3, 3}, {-2, 5}};
    Points fiveDst = mapped(kGeneral, fiveWithOutlier);
    // Moves one target far off while four pairs still agree on kGeneral. A plain least-squares fit
    // over all five would be pulled away from it.
    fiveDst[4] += cv::Point2f(40, -25);
    const float fx = 0.1f, fy = 0.7f;
    // Rows go by number of pairs. One pair gives the translation (4, 1) - (1.5, 2.5) = (2.5,
    // -1.5). Two pairs with equal sources fix no rotation or scale, so the first pair alone gives
    // (5, 7) - (2, 3) = (3, 4). Equal targets mean scale 0, which sends everything to (4, 4).
    return {
        {"no pairs", {}, {}, kIdentity, 0},
        {"lengths differ", {{0, 0}, {1, 0}, {0, 1}}, {{5, 5}, {6, 5}, {5, 6}, {1, 1}}, kIdentity, 0},
        {"one pair", {{1.5f, 2.5f}}, {{4, 1}}, {1, 0, 2.5, 0, 1, -1.5}, 0},
        {"two pairs, equal source points", {{2, 3}, {2, 3}}, {{5, 7}, {100, -4}}, {1, 0, 3, 0, 1, 4}, 0},
        {"two pairs, equal target points", {{0, 0}, {1, 0}}, {{4, 4}, {4, 4}}, {0, 0, 4, 0, 0, 4}, 0},
        {"two pairs, +90 degrees", {{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}, {0, -1, 0, 1, 0, 0}, 1e-12},
        {"two pairs, -90 degrees", {{0, 0}, {1, 0}}, {{0, 0}, {0, -1}}, {0, 1, 0, -1, 0, 0}, 1e-12},
        {"two pairs, 180 degrees", {{0, 0}, {1, 0}}, {{0, 0}, {-1, 0}}, {-1, 0, 0, 0, -1, 0}, 1e-12},
        // Directions whose cosine rounds just above 1 or below -1 in double.
        {"two pairs, same direction", {{0, 0}, {fx, fy}}, {{0, 0}, {fx, fy}}, kIdentity, 1e-12},
        {"two pairs, opposite direction", {{0, 0}, {0.1f, 0.3f}}, {{0, 0}, {-0.1f, -0.3f}},
         {-1, 0, 0, 0, -1, 0}, 1e-12},
        {"two pairs, pure scale", {{0, 0}, {fx, fy}}, {{0, 0}, {fx * 3, fy * 3}}, {3, 0, 0, 0, 3, 0}, 1e-6},
        {"two pairs, pure translation", {{0, 0}, {fx, fy}}, {{10, -3}, {10 + fx, -3 + fy}},
         {1, 0, 10, 0, 1, -3}, 1e-5},
        // (2, 0) onto (0, 4): scale 2, +90 degrees about (1, 1) moved to (2, 2).
        {"two pairs, similarity", {{1, 1}, {3, 1}}, {{2, 2}, {2, 6}}, {0, -2, 4, 2, 0, 0}, 1e-12},
        {"three pairs, exact affine", {{0, 0}, {4, 0}, {0, 2}}, mapped(kGeneral, {{0, 0}, {4, 0}, {0, 2}}),
         kGeneral, 1e-9},
        // Entries sum to 0, yet this is the exact solution and stays.
        {"three pairs, entries summing to zero", {{0, 0}, {1, 0}, {0, 1}}, {{-1, -2}, {1, -2}, {-1, -1}},
         {2, 0, -1, 0, 1, -2}, 1e-12},
        // Coincident sources have no affine solution: mean of (1,2), (3,2), (2,5).
        {"three pairs, coincident sources", {{1, 1}, {1, 1}, {1, 1}}, {{2, 3}, {4, 3}, {3, 6}},
         {1, 0, 2, 0, 1, 3}, 1e-6},
        {"four pairs, exact affine", four, mapped(kGeneral, four), kGeneral, 1e-4},
        {"five pairs, one outlier", fiveWithOutlier, fiveDst, kGeneral, 1e-4},
        // No model through coincident sources: mean of (1,1), (2,2), (3,3), (6,2).
        {"four pairs, coincident sources", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{1, 1}, {2, 2}, {3, 3}, {6, 2}},
         {1, 0, 3, 0, 1, 2}, 1e-6},
    };
}

// The 2x2 part can come out nearly singular, so a caller that inverts the matrix has to screen it
// first.
cv::Matx23d randomAffine(cv::RNG& rng) {
    return cv::Matx23d(rng.uniform(-2.0, 2.0), rng.uniform(-2.0, 2.0), rng.uniform(-50.0, 50.0),
                       rng.uniform(-2.0, 2.0), rng.uniform(-2.0, 2.0), rng.uniform(-50.0, 50.0));
}

// Reference result that never passes through float, unlike the points the transformer returns.
cv::Point2d applyInDouble(const cv::Matx23d& m, const cv::Point2d& p) {
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

}  // namespace

TEST(AffineTransformer, DefaultIsTheIdentity) {
    const AffineTransformer t;
    expectMatrixNear(t.getMatrix(), kIdentity, 0);
    EXPECT_EQ(t.transform(cv::Point2f(3, 4)), cv::Point2f(3, 4));
}

TEST(AffineTransformer, IsAPlainValueCopiedByteForByte) {
    const AffineTransformer t(kGeneral);
    unsigned char bytes[sizeof(AffineTransformer)];
    std::memcpy(bytes, &t, sizeof(t));
    AffineTransformer copy;
    std::memcpy(&copy, bytes, sizeof(copy));
    expectMatrixNear(copy.getMatrix(), kGeneral, 0);
    // Six doubles of 8 bytes and nothing more; an added member or a virtual function would change
    // this size. The byte copy above relies on the type being trivially copyable.
    EXPECT_EQ(sizeof(AffineTransformer), 48u);
}

TEST(AffineTransformer, EstimateFromZeroToFivePairs) {
    for (const EstimateCase& c : estimateCases()) {
        SCOPED_TRACE(c.name);
        // The constructor chooses its method from the number of pairs, so a single call reaches
        // each kind of estimate. The trace names the failing row.
        const AffineTransformer t(c.src, c.dst);
        expectMatrixNear(t.getMatrix(), c.expected, c.tol);
    }
}

TEST(AffineTransformer, TwoPairSimilarityMapsBothSourcePoints) {
    const Points src = {{12.5f, -3.f}, {4.f, 9.25f}};
    const Points dst = {{-7.f, 2.f}, {30.f, 11.5f}};
    // A similarity has four unknowns, and two pairs give four equations, so both points must be
    // met exactly up to rounding.
    const AffineTransformer t = AffineTransformer::similarity(src, dst);
    const cv::Matx23d m = t.getMatrix();
    // A similarity: equal diagonal, opposite off-diagonal.
    EXPECT_NEAR(m(0, 0), m(1, 1), 1e-12);
    EXPECT_NEAR(m(0, 1), -m(1, 0), 1e-12);
    for (size_t i = 0; i < 2; ++i) {
        const cv::Point2f p = t.transform(src[i]);
        EXPECT_NEAR(p.x, dst[i].x, 1e-4);
        EXPECT_NEAR(p.y, dst[i].y, 1e-4);
    }
}

TEST(AffineTransformer, MeanTranslationConstructor) {
    const Points src = {{0, 0}, {1, 0}, {0, 1}};
    const Points dst = {{-1, -2}, {1, -2}, {-1, -1}};
    // The x differences are -1, 0 and -1, with mean -2/3; the y differences are all -2. Without
    // the third argument, the same pairs give the exact affine (2 0 -1 / 0 1 -2) instead.
    expectMatrixNear(AffineTransformer(src, dst, 0).getMatrix(), {1, 0, -2.0 / 3.0, 0, 1, -2}, 1e-6);
    expectMatrixNear(AffineTransformer({{1.5f, 2.5f}}, {{4, 1}}, 7).getMatrix(), {1, 0, 2.5, 0, 1, -1.5}, 0);
    expectMatrixNear(AffineTransformer({}, {}, 0).getMatrix(), kIdentity, 0);
    // Lists of different length yield the identity, like empty ones.
    expectMatrixNear(AffineTransformer(src, {{1, 1}}, 0).getMatrix(), kIdentity, 0);
}

TEST(AffineTransformer, InverseOfTranslationAndOfASingularTransform) {
    expectMatrixNear(AffineTransformer(cv::Matx23d(1, 0, 5, 0, 1, -2)).inv().getMatrix(), {1, 0, -5, 0, 1, 2}, 1e-12);
    // A zero determinant gives an all-zero matrix instead of infinities or NaN.
    expectMatrixNear(AffineTransformer(cv::Matx23d(0, 0, 1, 0, 0, 2)).inv().getMatrix(), {0, 0, 0, 0, 0, 0}, 0);
    // (2 0 4 / 0 4 -8) maps x to 2x + 4, y to 4y - 8.
    expectMatrixNear(AffineTransformer(cv::Matx23d(2, 0, 4, 0, 4, -8)).inv().getMatrix(),
                     {0.5, 0, -2, 0, 0.25, 2}, 1e-12);
}

TEST(AffineTransformer, InverseRoundTrip) {
    cv::RNG rng(17);
    for (int k = 0; k < 50; ++k) {
        const AffineTransformer t(randomAffine(rng));
        const cv::Matx23d m = t.getMatrix();
        // A small determinant would magnify rounding beyond the 1e-9 allowed below.
        if (std::abs(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) < 0.1) continue;  // keep it well conditioned
        const AffineTransformer back = t.inv();
        // Both orders are checked, since the inverse must undo the transform from either side.
        expectMatrixNear(AffineTransformer::compose(t, back).getMatrix(), kIdentity, 1e-9);
        expectMatrixNear(AffineTransformer::compose(back, t).getMatrix(), kIdentity, 1e-9);
        const cv::Point2f p(rng.uniform(-100.f, 100.f), rng.uniform(-100.f, 100.f));
        const cv::Point2f q = back.transform(t.transform(p));
        // Looser than the matrix check because the points pass through float twice.
        EXPECT_NEAR(q.x, p.x, 1e-3);
        EXPECT_NEAR(q.y, p.y, 1e-3);
    }
}

TEST(AffineTransformer, ComposeAndAppendApplyFirstThenSecond) {
    cv::RNG rng(5);
    for (int k = 0; k < 50; ++k) {
        const cv::Matx23d m1 = randomAffine(rng);
        const cv::Matx23d m2 = randomAffine(rng);
        const cv::Point2f p(rng.uniform(-100.f, 100.f), rng.uniform(-100.f, 100.f));
        // m1 is applied first and m2 to its result, which is the order compose must follow.
        const cv::Point2d want = applyInDouble(m2, applyInDouble(m1, p));

        const AffineTransformer composed = AffineTransformer::compose(m1, m2);
        const cv::Point2f got = composed.transform(p);
        // Coordinates can exceed a thousand here and float error grows with size, so the tolerance
        // scales with the expected value.
        EXPECT_NEAR(got.x, want.x, 1e-3 * (1 + std::abs(want.x)));
        EXPECT_NEAR(got.y, want.y, 1e-3 * (1 + std::abs(want.y)));

        AffineTransformer appended(m1);
        // Changes the transformer in place and must match compose(m1, m2).
        appended.append(m2);
        expectMatrixNear(appended.getMatrix(), composed.getMatrix(), 1e-12);
    }
    // Order matters: translate then scale is not scale then translate.
    const AffineTransformer shift(cv::Matx23d(1, 0, 1, 0, 1, 0));
    const AffineTransformer twice(cv::Matx23d(2, 0, 0, 0, 2, 0));
    // Shifting first takes the origin to (1, 0) and doubling takes that to (2, 0). In the other
    // order doubling leaves the origin alone and the shift gives (1, 0).
    EXPECT_EQ(AffineTransformer::compose(shift, twice).transform(cv::Point2f(0, 0)), cv::Point2f(2, 0));
    EXPECT_EQ(AffineTransformer::compose(twice, shift).transform(cv::Point2f(0, 0)), cv::Point2f(1, 0));
}

TEST(AffineTransformer, TranslateMovesOnlyTheOffset) {
    AffineTransformer t(kGeneral);
    t.translate(cv::Point2d(2.5, -1));
    // The move comes after the linear part, so it adds straight to the offset: (3, 4) + (2.5, -1)
    // = (5.5, 3).
    expectMatrixNear(t.getMatrix(), {1, 2, 5.5, -1, 0.5, 3}, 0);
}

TEST(AffineTransformer, TransformsListsInOrder) {
    const AffineTransformer t(kGeneral);
    const Points plain = {{0, 0}, {1, 2}, {-3.5f, 4}, {100, -7}};
    const PoolVector<cv::Point2f> pooled(plain.begin(), plain.end());
    const Points gotPlain = t.transform(plain);
    const PoolVector<cv::Point2f> gotPooled = t.transform(pooled);
    ASSERT_EQ(gotPlain.size(), plain.size());
    ASSERT_EQ(gotPooled.size(), plain.size());
    // For (1, 2): 1 + 4 + 3 = 8 and -1 + 1 + 4 = 4. These values are exact in float, so the
    // comparison needs no tolerance.
    const Points want = {{3, 4}, {8, 4}, {7.5f, 9.5f}, {89, -99.5f}};
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(gotPlain[i], want[i]) << i;
        EXPECT_EQ(gotPooled[i], want[i]) << i;
    }
    // An empty list of either kind maps to an empty list.
    EXPECT_TRUE(t.transform(Points()).empty());
    EXPECT_TRUE(t.transform(PoolVector<cv::Point2f>()).empty());
}
