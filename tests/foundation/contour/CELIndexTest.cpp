/*
 * Pins down the small value types that name places on contours: what counts as a valid position,
 * how positions compare, and what a default object holds. No contour is involved, so validity here
 * says nothing about whether a position lies on a particular polyline.
 */
#include "foundation/contour/CELIndex.h"
#include "foundation/contour/CELSegment.h"
#include "foundation/contour/CELsIndex.h"
#include "foundation/contour/FixedThinInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

TEST(CELIndex, ValidityLooksAtIndexAndNaNOnly) {
    const float nan = std::nanf("");
    struct Case {
        CELIndex p;
        bool valid;
    } cases[] = {
        {{0, 0.0f}, true},   {{7, 0.5f}, true},   {{3, 2.5f}, true},  // not clamped, may lie past an end
        {{-1, 0.0f}, false}, {{-1, -1.0f}, false}, {{0, nan}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.p.isValid(), c.valid) << c.p.index << " " << c.p.t;
    // The default is {-1, 0}. It differs under == from {-1, -1}, though both are invalid, so
    // isValid() is the test for a missing position.
    EXPECT_EQ(CELIndex().index, -1);
    EXPECT_EQ(CELIndex().t, 0.0f);
}

TEST(CELIndex, OrderIsLexicographicAndNaNNeverEqual) {
    const CELIndex a(1, 0.5f), b(2, 0.0f), c(1, 0.7f);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(b > c);
    EXPECT_TRUE(a <= CELIndex(1, 0.5f));
    EXPECT_TRUE(a >= CELIndex(1, 0.5f));
    EXPECT_FALSE(a < CELIndex(1, 0.5f));
    EXPECT_TRUE(a == CELIndex(1, 0.5f));
    EXPECT_TRUE(a != c);
    // Equality compares the fractions as floats, so a position with a NaN fraction is unequal even
    // to itself.
    const CELIndex n(1, std::nanf(""));
    EXPECT_FALSE(n == n);
    EXPECT_TRUE(n != n);
}

TEST(CELsIndex, DefaultIsTheMissingMarkerAndOrderServesAsMapKey) {
    const CELsIndex missing;
    EXPECT_EQ(missing.cel, -1);
    EXPECT_EQ(missing.pos.index, -1);
    EXPECT_EQ(missing.pos.t, 0.0f);
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(CELsIndex(2, CELIndex(-1, 0.0f)).isValid());
    EXPECT_FALSE(CELsIndex(-1, CELIndex(0, 0.0f)).isValid());
    EXPECT_TRUE(CELsIndex(0, CELIndex(0, 0.0f)).isValid());

    // The contour number decides first; the position counts only within one contour.
    EXPECT_TRUE(CELsIndex(0, {9, 0.9f}) < CELsIndex(1, {0, 0.0f}));
    EXPECT_TRUE(CELsIndex(1, {2, 0.1f}) < CELsIndex(1, {2, 0.2f}));
    EXPECT_TRUE(CELsIndex(1, {2, 0.1f}) <= CELsIndex(1, {2, 0.1f}));
    EXPECT_FALSE(CELsIndex(1, {2, 0.2f}) <= CELsIndex(1, {2, 0.1f}));

    std::map<CELsIndex, int> pairs;
    pairs[CELsIndex(1, {2, 0.5f})] = 1;
    pairs[CELsIndex(0, {4, 0.0f})] = 2;
    // Equal to the first key, so it overwrites 1 with 3 and the map keeps two entries.
    pairs[CELsIndex(1, {2, 0.5f})] = 3;
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.begin()->second, 2);
    EXPECT_EQ(pairs.rbegin()->second, 3);
}

TEST(FixedThinInfo, DefaultHoldsMissingPositions) {
    const FixedThinInfo info;
    for (const CELIndex& p : {info.begin, info.middle, info.end}) {
        EXPECT_EQ(p.index, -1);
        EXPECT_EQ(p.t, 0.0f);
    }
    EXPECT_EQ(info.value, 0.0f);
    // The segment keeps its two ends in the order given.
    const CELSegment s(CELIndex(1, 0.0f), CELIndex(3, 0.5f));
    EXPECT_EQ(s.begin, CELIndex(1, 0.0f));
    EXPECT_EQ(s.end, CELIndex(3, 0.5f));
}
