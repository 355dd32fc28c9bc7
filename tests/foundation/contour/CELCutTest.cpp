/*
 * Checks how a contour is cut and renumbered: re-basing a closed one at a new start, extracting a
 * stretch between two positions, and carrying the thin-part records along. The tables give exact
 * numbers for the point lists first, then for the records, whose positions must be rewritten
 * because each cut shifts vertex indices and shortens the segments it splits. Where exact numbers
 * are impractical, a test looks up the old position on the source and the new one on the result
 * and requires both to be the same place.
 */
#include "foundation/contour/CEL.h"
#include "foundation/contour/CELSegment.h"

#include "tests/foundation/contour/CELTestShapes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using celtest::dist;
using celtest::polyline;
using celtest::square;

namespace {

// The size assertion leaves only this helper, so the loop never indexes past a short result while
// the caller goes on to its next case. The two zeros state a rule for cuts: the result does not
// take over the source's length figures, so they have to be calculated again before use.
void expectPoints(const CELBase& c, const std::vector<cv::Point2f>& expected) {
    ASSERT_EQ(c.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(c.points[i].pos.x, expected[i].x, 1e-5) << "point " << i;
        EXPECT_NEAR(c.points[i].pos.y, expected[i].y, 1e-5) << "point " << i;
    }
    EXPECT_EQ(c.length, 0.0f);
    EXPECT_EQ(c.maxSegment, 0.0f);
}

// Corners in the order square() lists them; the closed polyline repeats P0 as vertex 4, so segment
// 3 runs from P3 back to P0.
const cv::Point2f P0(0, 0), P1(10, 0), P2(10, 10), P3(0, 10);

FixedThinInfo thin(CELIndex begin, CELIndex middle, CELIndex end, float value = 0.0f) {
    FixedThinInfo info;
    info.begin = begin;
    info.middle = middle;
    info.end = end;
    info.value = value;
    return info;
}

}  // namespace

TEST(CELBaseStartFrom, ReBasesClosedSquares) {
    CEL sq = square();
    // Gives the source a non-zero length, so the zeros checked in expectPoints show that the
    // result really starts without one.
    sq.calcLength();
    struct Case {
        // A start inside a segment becomes both the first and the last point: {2, 0.5} is (5, 10),
        // halfway from P2 to P3, and gives six points. A start on a vertex gives five, because the
        // old closing duplicate of P0 is dropped and the new start is repeated instead. Invalid
        // starts give an empty result.
        CELIndex start;
        std::vector<cv::Point2f> expected;
    } cases[] = {
        {{2, 0.5f}, {{5, 10}, P3, P0, P1, P2, {5, 10}}},
        {{0, 0.0005f}, {P0, P1, P2, P3, P0}},  // snapped to vertex 0: unchanged
        {{1, 0.9995f}, {P2, P3, P0, P1, P2}},  // snapped to vertex 2
        {{3, 0.0f}, {P3, P0, P1, P2, P3}},
        {{4, 0.0f}, {P0, P1, P2, P3, P0}},
        {{4, 0.5f}, {P0, P1, P2, P3, P0}},  // {n - 1, t} is the last vertex
        {{-1, 0.0f}, {}},
        {{5, 0.0f}, {}},  // past the end
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "start " << k.start.index << " " << k.start.t);
        expectPoints(sq.startFrom(k.start), k.expected);
    }
}

TEST(CELBaseRange, ForwardWrappedAndRefused) {
    CEL closed = square();
    CEL open = square();
    // Moving the last point away from P0 makes the polyline open, so the same request that wraps
    // on the closed square has no path here and gives nothing.
    open.points.back().pos = cv::Point2f(0, 5);  // P0 P1 P2 P3 (0, 5)
    struct Case {
        const CEL* c;
        // When a range wraps, the closing vertex appears once: {3, 0.5} to {1, 0} gives (0, 5),
        // P0, P1, not P0 twice. Equal ends give a single point rather than a full lap.
        CELIndex begin;
        CELIndex end;
        std::vector<cv::Point2f> expected;
    } cases[] = {
        {&closed, {1, 0.5f}, {3, 0.0f}, {{10, 5}, P2, P3}},
        {&closed, {3, 0.5f}, {1, 0.0f}, {{0, 5}, P0, P1}},
        {&open, {3, 0.5f}, {1, 0.0f}, {}},  // begin after end on an open polyline
        {&closed, {2, 0.25f}, {2, 0.75f}, {{7.5f, 10}, {2.5f, 10}}},
        {&closed, {1, 0.5f}, {1, 0.5f}, {{10, 5}}},
        {&closed, {0, 0.0f}, {4, 0.0f}, {P0, P1, P2, P3, P0}},
        {&closed, {2, 0.5f}, {0, 0.5f}, {{5, 10}, P3, P0, {5, 0}}},
        {&closed, {-1, 0.0f}, {2, 0.0f}, {}},
        {&closed, {1, 0.0f}, {7, 0.0f}, {}},   // end past the polyline
        {&closed, {1, 0.0f}, {-1, 0.0f}, {}},  // invalid end
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "range " << k.begin.index << " " << k.begin.t << " .. " << k.end.index << " "
                                        << k.end.t);
        expectPoints(k.c->range(k.begin, k.end), k.expected);
    }
}

// With the start at {2, 0.5}, old vertex 3 becomes 1, 0 becomes 2, 1 becomes 3 and 2 becomes 4.
// The split segment is rescaled: old {2, 0.75} is halfway along what remains of it, (0.75 - 0.5) /
// 0.5, hence {0, 0.5}.
TEST(CELSubCELFromStart, ThinPartsFollowTheNewNumbering) {
    CEL sq = square();
    sq.id = 4;
    sq.sourceId = 9;
    sq.fixedThinInfos = {
        thin({3, 0.5f}, {0, 0.0f}, {0, 0.5f}, 2.5f),  // across the old closing vertex
        thin({1, 0.5f}, {2, 0.0f}, {2, 0.75f}),       // across the new start
        thin({2, 0.5f}, {-1, 0.0f}, {3, 0.0f}),       // begins at the new start; no middle
        thin({1, 0.0f}, {1, 0.5f}, {2, 0.5f}),        // ends at the new start
        thin({1, 0.0f}, {1, 0.5f}, {9, 0.0f}),        // off the contour: dropped
    };
    const CEL sub = sq.subCEL(CELIndex(2, 0.5f));
    ASSERT_EQ(sub.points.size(), 6u);  // (5, 10) P3 P0 P1 P2 (5, 10)
    // Re-basing resets both identifiers, unlike the cut between two positions, which keeps
    // sourceId.
    EXPECT_EQ(sub.id, 0);
    EXPECT_EQ(sub.sourceId, -1);
    ASSERT_EQ(sub.fixedThinInfos.size(), 4u);
    // The start position has two names in the result: a record that begins there gets {0, 0}, one
    // that ends there gets {5, 0}, so neither collapses nor turns round. The second record runs
    // over the new start, so its begin index stays greater than its end index. A missing middle
    // stays missing without costing the record.
    const FixedThinInfo expected[4] = {
        thin({1, 0.5f}, {2, 0.0f}, {2, 0.5f}, 2.5f),
        thin({3, 0.5f}, {4, 0.0f}, {0, 0.5f}),
        thin({0, 0.0f}, {-1, 0.0f}, {1, 0.0f}),
        thin({3, 0.0f}, {3, 0.5f}, {5, 0.0f}),
    };
    for (int i = 0; i < 4; ++i) {
        const FixedThinInfo& got = sub.fixedThinInfos[i];
        const FixedThinInfo& want = expected[i];
        for (int k = 0; k < 3; ++k) {
            const CELIndex g = k == 0 ? got.begin : k == 1 ? got.middle : got.end;
            const CELIndex w = k == 0 ? want.begin : k == 1 ? want.middle : want.end;
            EXPECT_EQ(g.index, w.index) << "record " << i << " position " << k;
            EXPECT_NEAR(g.t, w.t, 1e-5) << "record " << i << " position " << k;
        }
        EXPECT_EQ(got.value, want.value);
    }
    // Every renumbered position names the same place as before.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(dist(sub.at(sub.fixedThinInfos[i].begin).pos, sq.at(sq.fixedThinInfos[i].begin).pos), 0, 1e-5);
        EXPECT_NEAR(dist(sub.at(sub.fixedThinInfos[i].middle).pos, sq.at(sq.fixedThinInfos[i].middle).pos), 0, 1e-5);
        EXPECT_NEAR(dist(sub.at(sub.fixedThinInfos[i].end).pos, sq.at(sq.fixedThinInfos[i].end).pos), 0, 1e-5);
    }
}

TEST(CELSubCELFromStart, RandomPositionsKeepTheirPlaces) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 30; ++trial) {
        CEL c = celtest::randomWalk(rng, 40, 2.0f, true);
        const int n = static_cast<int>(c.points.size());
        // Stops at n - 2 so that each drawn index has a segment after it and the fraction counts.
        std::uniform_int_distribution<int> vertex(0, n - 2);
        std::uniform_real_distribution<float> frac(0.0f, 1.0f);
        for (int k = 0; k < 10; ++k) c.fixedThinInfos.push_back(thin({vertex(rng), frac(rng)}, {vertex(rng), 0.0f}, {vertex(rng), frac(rng)}));
        // One trial in three starts exactly on a vertex, where no segment is split and the
        // numbering differs from that of a start inside a segment.
        const CELIndex start(vertex(rng), trial % 3 == 0 ? 0.0f : frac(rng));
        const CEL sub = c.subCEL(start);
        // On a closed contour re-basing loses no stretch, so no record may be dropped, even when
        // its random end comes before its begin.
        ASSERT_EQ(sub.fixedThinInfos.size(), c.fixedThinInfos.size());
        for (size_t i = 0; i < sub.fixedThinInfos.size(); ++i) {
            const FixedThinInfo& a = c.fixedThinInfos[i];
            const FixedThinInfo& b = sub.fixedThinInfos[i];
            EXPECT_NEAR(dist(sub.at(b.begin).pos, c.at(a.begin).pos), 0, 1e-3) << "trial " << trial;
            EXPECT_NEAR(dist(sub.at(b.middle).pos, c.at(a.middle).pos), 0, 1e-3) << "trial " << trial;
            EXPECT_NEAR(dist(sub.at(b.end).pos, c.at(a.end).pos), 0, 1e-3) << "trial " << trial;
        }
    }
}

TEST(CELSubCELFromStart, OpenContoursDropWhatReBasingCuts) {
    CEL open = polyline({{0, 0}, {4, 0}, {8, 0}, {12, 0}});
    open.fixedThinInfos = {thin({0, 0.5f}, {-1, 0.0f}, {1, 0.5f}), thin({1, 0.5f}, {-1, 0.0f}, {2, 0.5f})};
    // Re-basing treats the last point as joined to vertex 1, so (0, 0) and the segment after it
    // vanish. The first record begins at (2, 0) on that segment and is dropped; the second, from
    // (6, 0) to (10, 0), survives although it now runs over the new start.
    const CEL sub = open.subCEL(CELIndex(2, 0.0f));  // (8, 0) (12, 0) (4, 0) (8, 0)
    ASSERT_EQ(sub.points.size(), 4u);
    ASSERT_EQ(sub.fixedThinInfos.size(), 1u);
    EXPECT_NEAR(dist(sub.at(sub.fixedThinInfos[0].begin).pos, cv::Point2f(6, 0)), 0, 1e-5);
    EXPECT_NEAR(dist(sub.at(sub.fixedThinInfos[0].end).pos, cv::Point2f(10, 0)), 0, 1e-5);

    EXPECT_TRUE(open.subCEL(CELIndex(-1, 0.0f)).fixedThinInfos.empty());
}

// A square of side 25 in 40 steps of 2.5: vertex 10 is P1, 20 is P2, 30 is P3.
TEST(CELSubCELBetween, ClipsThinPartsToTheStretch) {
    CEL c = celtest::fineSquare(10, 25.0f);
    c.sourceId = 17;
    c.id = 3;
    struct Case {
        // Indices count from the first point of the stretch. A begin at {10, 0.5} leaves half a
        // segment, so old {10, 0.75} becomes {0, 0.5}; an end at {20, 0.5} adds a point after
        // vertex 20, which makes it {11, 0}. In the wrapped stretch from 30 to 10, old vertices 40
        // and 0 are both new vertex 10, where the two records meet.
        CELIndex begin;
        CELIndex end;
        std::vector<FixedThinInfo> thins;
        std::vector<CELSegment> expected;  // clipped ranges in the sub-contour's numbering
        std::vector<CELSegment> places;    // the same ranges on the whole contour
    } cases[] = {
        // Wholly inside: shifted by begin.index.
        {{10, 0.0f}, {30, 0.0f}, {thin({12, 0.5f}, {13, 0.0f}, {15, 0.25f}, 7.0f)}, {{{2, 0.5f}, {5, 0.25f}}},
         {{{12, 0.5f}, {15, 0.25f}}}},
        // Begin on the first, partial segment: index 0 with a recomputed fraction.
        {{10, 0.5f}, {30, 0.0f}, {thin({10, 0.75f}, {-1, 0.0f}, {15, 0.0f})}, {{{0, 0.5f}, {5, 0.0f}}},
         {{{10, 0.75f}, {15, 0.0f}}}},
        // Overlapping the start of the stretch: the end lies on the partial first segment.
        {{10, 0.5f}, {30, 0.0f}, {thin({8, 0.0f}, {-1, 0.0f}, {10, 0.75f})}, {{{0, 0.0f}, {0, 0.5f}}},
         {{{10, 0.5f}, {10, 0.75f}}}},
        // Overlapping the end of the stretch, which ends on a partial segment.
        {{10, 0.0f}, {20, 0.5f}, {thin({18, 0.0f}, {-1, 0.0f}, {25, 0.0f})}, {{{8, 0.0f}, {11, 0.0f}}},
         {{{18, 0.0f}, {20, 0.5f}}}},
        // A stretch within one segment.
        {{10, 0.2f}, {10, 0.8f}, {thin({9, 0.0f}, {-1, 0.0f}, {11, 0.0f})}, {{{0, 0.0f}, {1, 0.0f}}},
         {{{10, 0.2f}, {10, 0.8f}}}},
        // Wholly outside, or with missing ends: dropped.
        {{10, 0.0f}, {20, 0.0f}, {thin({22, 0.0f}, {-1, 0.0f}, {25, 0.0f}), thin({-1, 0.0f}, {-1, 0.0f}, {15, 0.0f})}, {}, {}},
        // Across the closing vertex of a wrapped stretch: two records.
        {{30, 0.0f}, {10, 0.0f}, {thin({35, 0.0f}, {-1, 0.0f}, {5, 0.0f})}, {{{5, 0.0f}, {10, 0.0f}}, {{10, 0.0f}, {15, 0.0f}}},
         {{{35, 0.0f}, {40, 0.0f}}, {{0, 0.0f}, {5, 0.0f}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << k.begin.index << " " << k.begin.t << " .. " << k.end.index
                                        << " " << k.end.t);
        // The cases share one contour, so each must replace the records of the one before.
        c.fixedThinInfos.assign(k.thins.begin(), k.thins.end());
        const CEL sub = c.subCEL(k.begin, k.end);
        EXPECT_EQ(sub.sourceId, 17);
        EXPECT_EQ(sub.id, 0);
        ASSERT_EQ(sub.fixedThinInfos.size(), k.expected.size());
        for (size_t i = 0; i < k.expected.size(); ++i) {
            const FixedThinInfo& got = sub.fixedThinInfos[i];
            EXPECT_EQ(got.begin.index, k.expected[i].begin.index) << i;
            EXPECT_NEAR(got.begin.t, k.expected[i].begin.t, 1e-4) << i;
            EXPECT_EQ(got.end.index, k.expected[i].end.index) << i;
            EXPECT_NEAR(got.end.t, k.expected[i].end.t, 1e-4) << i;
            // Clipping keeps only the range: middle and value return to their defaults even for a
            // record wholly inside, as in the first case, which passes a middle of {13, 0} and a
            // value of 7.
            EXPECT_EQ(got.middle, CELIndex(-1, 0.0f));
            EXPECT_EQ(got.value, 0.0f);
            EXPECT_NEAR(dist(sub.at(got.begin).pos, c.at(k.places[i].begin).pos), 0, 1e-4) << i;
            EXPECT_NEAR(dist(sub.at(got.end).pos, c.at(k.places[i].end).pos), 0, 1e-4) << i;
        }
    }
}

TEST(CELSubCELBetween, EmptyStretchSkipsTheClipping) {
    CEL open = polyline({{0, 0}, {4, 0}, {8, 0}});
    open.sourceId = 2;
    open.fixedThinInfos = {thin({0, 0.0f}, {-1, 0.0f}, {1, 0.0f})};
    // The begin lies after the end on an open polyline, so there are no points to number records
    // against. The sourceId is still copied.
    const CEL sub = open.subCEL(CELIndex(1, 0.0f), CELIndex(0, 0.5f));
    EXPECT_TRUE(sub.points.empty());
    EXPECT_TRUE(sub.fixedThinInfos.empty());
    EXPECT_EQ(sub.sourceId, 2);
}
