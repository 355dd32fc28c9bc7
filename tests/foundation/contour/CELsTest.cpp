/*
 * Checks the contour set on small hand-built contours: how ids are given and looked up, how an
 * index pair reads a point or a stretch, which contour a nearest search picks, and what survives a
 * copy from the reference form or a mask filter. Sets made through add get ids equal to their
 * positions, while sets filled by writing cels directly must clear indexed themselves so that
 * lookup goes by id. The search is also compared with a brute-force scan over random contours.
 */
#include "foundation/contour/CELs.h"
#include "foundation/contour/CELsFilter.h"
#include "foundation/geometry/LineGeometry.h"

#include "tests/foundation/contour/CELTestShapes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <string>
#include <type_traits>

using celtest::dist;
using celtest::polyline;
using celtest::straight;

using Contours = CELs<ClassPageThreadPool>;

namespace {

// Runs f between starting and ending the capture, so only one capture is active at a time. Results
// other than the text leave f through its reference captures.
template <class F>
std::string printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Takes the contour by value, so the argument stays as it was. The id survives only when the
// contour is written to cels directly, because add renumbers.
CEL withId(CEL c, int id) {
    c.id = id;
    return c;
}

// A set as contour conversion makes it: ids equal positions.
Contours indexedSet(std::initializer_list<CEL> cels) {
    Contours set;
    for (const CEL& c : cels) set.add(c);
    return set;
}

CELPoint query(float x, float y) { return CELPoint(cv::Point2f(x, y)); }

}  // namespace

// The set is non-const here on purpose: that is the call which could otherwise pick a writable
// overload.
static_assert(std::is_same<decltype(std::declval<Contours&>().getCEL(0)), const CEL&>::value,
              "a miss must not hand out the shared default contour for writing");

TEST(CELs, AddNumbersFromCountWhateverTheContoursCarried) {
    Contours set;
    set.add(withId(straight(3), 42));
    set.add(withId(straight(4), 42));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].id, 0);
    EXPECT_EQ(set[1].id, 1);
    EXPECT_EQ(set.count, 2);
    EXPECT_TRUE(set.indexed);
}

TEST(CELs, GetCELIndexedAndNot) {
    const Contours indexed = indexedSet({straight(2), straight(3), straight(4)});
    EXPECT_EQ(indexed.getCEL(2).points.size(), 4u);
    // Comparing addresses proves that a miss yields the set's own defaultCel and not merely an
    // equal, empty contour.
    EXPECT_EQ(&indexed.getCEL(3), &indexed.defaultCel);
    EXPECT_EQ(&indexed.getCEL(-1), &indexed.defaultCel);
    EXPECT_TRUE(indexed.getCEL(3).points.empty());
    EXPECT_EQ(indexed.getCEL(3).sourceId, -1);

    Contours scattered;
    scattered.cels = {withId(straight(2), 7), withId(straight(5), 3)};
    scattered.indexed = false;
    EXPECT_EQ(scattered.getCEL(3).points.size(), 5u);
    EXPECT_EQ(scattered.findIndex(3), 1);
    // Position 0 exists, but no contour carries id 0, so a lookup by position would wrongly
    // succeed.
    EXPECT_EQ(&scattered.getCEL(0), &scattered.defaultCel);
    EXPECT_EQ(scattered.findIndex(0), -1);
}

TEST(CELs, AddAfterIdsStopTrackingPositionsClearsIndexed) {
    RefCELs ref;
    ref.cels.resize(2);
    ref.cels[0].id = 0;
    ref.cels[1].id = 1;
    ref.count = 5;  // two contours were dropped from a set of five
    Contours set;
    set = ref;
    ASSERT_TRUE(set.indexed);
    // The new contour takes id 5 from count but lands at position 2. From then on id and position
    // differ, so indexed has to drop to false for id 5 to be found.
    set.add(straight(6));
    EXPECT_FALSE(set.indexed);
    EXPECT_EQ(set.getCEL(5).points.size(), 6u);
    EXPECT_EQ(set.findIndex(5), 2);
    EXPECT_EQ(set.getCEL(1).id, 1);
}

TEST(CELs, AtReadsThroughTheIdAndMarksMissingPositions) {
    const Contours set = indexedSet({straight(3), straight(4, 1.0f, 0.0f, 5.0f)});
    CELPoint p;
    EXPECT_EQ(printed([&] { p = set.at(CELsIndex(1, {2, 0.5f})); }), "");
    // Vertex 2 lies at x = 2, and half of the unit step to vertex 3 gives 2.5.
    EXPECT_EQ(p.pos, cv::Point2f(2.5f, 5.0f));
    EXPECT_EQ(printed([&] { p = set.at(CELsIndex(-1, {0, 0.0f})); }), "");
    EXPECT_EQ(p.pos, cv::Point2f(-1, -1));
    EXPECT_EQ(p.dir, cv::Point2f(0, 0));
    // Id -1 is answered silently, whereas id 5, which no contour has, prints the message. Both
    // give the position (-1, -1).
    EXPECT_EQ(printed([&] { p = set.at(CELsIndex(5, {0, 0.0f})); }), "CELBase::at something error\n");
    EXPECT_EQ(p.pos, cv::Point2f(-1, -1));
}

TEST(CELs, SubCELNeedsOneValidContour) {
    CEL sq = celtest::square();
    sq.sourceId = 8;
    const Contours set = indexedSet({straight(5), sq});
    EXPECT_TRUE(set.subCEL(CELsIndex(0, {1, 0.0f}), CELsIndex(1, {3, 0.0f})).points.empty());
    EXPECT_TRUE(set.subCEL(CELsIndex(), CELsIndex(1, {3, 0.0f})).points.empty());
    EXPECT_TRUE(set.subCEL(CELsIndex()).points.empty());
    const CEL stretch = set.subCEL(CELsIndex(1, {1, 0.5f}), CELsIndex(1, {3, 0.0f}));
    // The stretch holds the interpolated start (10, 5), then the vertices (10, 10) and (0, 10).
    EXPECT_EQ(stretch.points.size(), 3u);
    EXPECT_EQ(stretch.sourceId, 8);
    const CEL rebased = set.subCEL(CELsIndex(1, {2, 0.0f}));
    // Restarting the closed square at vertex 2 keeps five points, as the new start is repeated at
    // the end.
    ASSERT_EQ(rebased.points.size(), 5u);
    EXPECT_EQ(rebased.points[0].pos, cv::Point2f(10, 10));
}

TEST(CELs, NearestPenalisesShortContoursOnlyWithAReferenceLength) {
    // Candidates at distance 4 (a contour of length 2) and 6 (length 100).
    const Contours set = indexedSet({polyline({{-1, 4}, {0, 4}, {1, 4}}), straight(101, 1.0f, -50.0f, -6.0f)});
    const CELPoint q = query(0, 0);
    // The reference length 100 makes the contour of length 2 lose despite being nearer. The
    // negative or zero references below leave distance alone to decide, so contour 0 wins.
    EXPECT_EQ(set.nearest(q, 100.0f, 10.0f, -1.0f).cel, 1);
    EXPECT_EQ(set.nearest(q, -1.0f, 10.0f, -1.0f).cel, 0);
    EXPECT_EQ(set.nearest(q, 0.0f, 10.0f, -1.0f).cel, 0);
    EXPECT_EQ(set.nearest(q, 6.0f, 10.0f, -1.0f).cel, 0);  // 2 is a third of 6: no penalty
    EXPECT_EQ(set.nearest(q, -1.0f, 2.5f, -1.0f), CELsIndex());  // 4 > 2.5 + the longest segment 1
    EXPECT_EQ(set.mostSimilar(q, 100.0f, 10.0f).cel, 1);
    const CELsIndex only = set.nearest(query(0, -5), -1.0f, 3.0f, -1.0f);
    // The line at y = -6 is 1 away and starts at x = -50, so its vertex 50 sits at x = 0. The
    // other contour is 9 away, beyond the limit.
    EXPECT_EQ(only.cel, 1);
    EXPECT_EQ(only.pos, CELIndex(50, 0.0f));
}

TEST(CELs, MostSimilarTiesKeepTheEarlierContour) {
    // Two contours at distance 4 on either side of the query; ids in reverse order.
    Contours set;
    set.cels = {withId(straight(11, 1.0f, -5.0f, -4.0f), 9), withId(straight(11, 1.0f, -5.0f, 4.0f), 2)};
    set.indexed = false;
    CELPoint q = query(0, 0);
    // This tangent agrees equally with both contours, so neither distance nor direction breaks the
    // tie.
    q.dir = cv::Point2f(1, 0);
    EXPECT_EQ(set.mostSimilar(q, -1.0f, 10.0f), CELsIndex(9, {5, 0.0f}));
    // Swapping the contours changes the winner, which shows that position decides and not the
    // smaller id.
    std::swap(set.cels[0], set.cels[1]);
    EXPECT_EQ(set.mostSimilar(q, -1.0f, 10.0f), CELsIndex(2, {5, 0.0f}));
}

TEST(CELs, CandidatesAreReadOnTheirOwnContourWhenIdsRepeat) {
    Contours set;
    // Both contours have id 4. Finding the winner again by id would reach the first one, which has
    // three points and no vertex 5.
    set.cels = {withId(straight(3, 1.0f, 100.0f, 0.0f), 4), withId(straight(11, 1.0f, -5.0f, 2.0f), 4)};
    set.indexed = false;
    const CELsIndex r = set.nearest(query(0, 0), -1.0f, 5.0f, -1.0f);
    EXPECT_EQ(r.cel, 4);
    EXPECT_EQ(r.pos, CELIndex(5, 0.0f));
}

// A window-sized set against a scan of every vertex of every contour.
TEST(CELs, NearestMatchesBruteForceOverAWindow) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> coord(0.0f, 256.0f);
    Contours set;
    for (int k = 0; k < 16; ++k) set.add(celtest::randomWalk(rng, 250, 1.5f, k % 2 == 0, {coord(rng), coord(rng)}));
    int found = 0;
    for (int k = 0; k < 300; ++k) {
        const CELPoint q = query(coord(rng), coord(rng));
        const float maxDist = 10.0f;
        // Contours with a vertex within maxDist must answer; those within
        // maxDist plus their longest segment may.
        double sure = DBL_MAX, possible = DBL_MAX;
        for (const CEL& c : set) {
            const celtest::NearestOracle o = celtest::bruteNearest(c, q, -1.0f);
            if (o.vertexDist <= maxDist) sure = std::min(sure, o.refinedDist);
            if (o.vertexDist <= maxDist + c.maxSegment) possible = std::min(possible, o.refinedDist);
        }
        const CELsIndex r = set.nearest(q, -1.0f, maxDist, -1.0f);
        if (sure < DBL_MAX) {
            ASSERT_TRUE(r.isValid());
            const double d = dist(set.at(r).pos, q.pos);
            // A contour that must answer bounds the result from above, and the best contour that
            // may answer bounds it from below. The 1e-4 absorbs float rounding against the double
            // oracle.
            EXPECT_LE(d, sure + 1e-4);
            EXPECT_GE(d, possible - 1e-4);
            ++found;
        } else if (possible == DBL_MAX) {
            // When only the wider limit is met, either outcome is allowed and nothing is checked.
            EXPECT_FALSE(r.isValid());
        }
    }
    // Keeps the test from passing on queries that rarely come near a contour.
    EXPECT_GT(found, 100);
}

TEST(CELs, TakesOverTheReferenceContoursFieldByField) {
    RefCELs ref;
    ref.cels.resize(2);
    RefCEL& a = ref.cels[0];
    a.points = {{{1, 2}, {1, 0}}, {{3, 4}, {0, 1}}};
    a.length = 2.8f;
    a.maxSegment = 2.8f;
    a.id = 6;
    a.sourceId = 11;
    a.enabled = false;
    a.matched = true;
    a.keys = {{1, 0.25f}};
    a.fixedThinInfos = {{{0, 0.5f}, {1, 0.0f}, {1, 0.5f}, 3.5f}};
    ref.cels[1].id = 7;
    ref.count = 8;
    ref.indexed = false;
    ref.tag = true;

    Contours set;
    // Three longer contours are put in first, so leftover points or a stale size would show after
    // the assignment.
    set.add(straight(9));
    set.add(straight(9));
    set.add(straight(9));
    // A marker on the set's own default contour, which the assignment must leave alone.
    set.defaultCel.sourceId = 99;
    set = ref;
    ASSERT_EQ(set.size(), 2u);
    const CEL& c = set[0];
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[1].pos, cv::Point2f(3, 4));
    EXPECT_EQ(c.points[1].dir, cv::Point2f(0, 1));
    EXPECT_EQ(c.length, 2.8f);
    EXPECT_EQ(c.maxSegment, 2.8f);
    EXPECT_EQ(c.id, 6);
    EXPECT_EQ(c.sourceId, 11);
    EXPECT_FALSE(c.enabled);
    EXPECT_TRUE(c.matched);
    ASSERT_EQ(c.keys.size(), 1u);
    EXPECT_EQ(c.keys[0], CELIndex(1, 0.25f));
    ASSERT_EQ(c.fixedThinInfos.size(), 1u);
    EXPECT_EQ(c.fixedThinInfos[0].begin, CELIndex(0, 0.5f));
    EXPECT_EQ(c.fixedThinInfos[0].middle, CELIndex(1, 0.0f));
    EXPECT_EQ(c.fixedThinInfos[0].end, CELIndex(1, 0.5f));
    EXPECT_EQ(c.fixedThinInfos[0].value, 3.5f);
    EXPECT_TRUE(set[1].points.empty());  // the old contour's points are gone
    EXPECT_TRUE(set[1].enabled);
    EXPECT_EQ(set[1].id, 7);
    EXPECT_EQ(set.count, 8);
    EXPECT_FALSE(set.indexed);
    EXPECT_TRUE(set.tag);
    EXPECT_EQ(set.defaultCel.sourceId, 99);
    // Id 7 sits at position 1, so this works only if the copied indexed flag is honoured.
    EXPECT_EQ(set.getCEL(7).id, 7);
}

TEST(CELsFilter, KeepsContoursTouchingTheMaskAndRenumbersThem) {
    cv::Mat mask = cv::Mat::zeros(20, 20, CV_8U);
    mask.at<uchar>(5, 5) = 255;
    // The value 1 counts as much as 255. The arguments are row then column, so this is the pixel x
    // = 3, y = 12.
    mask.at<uchar>(12, 3) = 1;

    Contours set;
    set.cels = {withId(straight(3, 1.0f, -5.0f, -5.0f), 4),    // (-5..-3, -5) + (10, 10): touches (5, 5)
                withId(straight(3, 1.0f, 30.0f, 30.0f), 8),    // never inside
                withId(polyline({{-6.5f, 1.6f}, {40, 40}}), 2)};  // (3.5, 11.6) rounds to (4, 12): zero
    // A half rounds up here: rounding 2.5 to the even 2 would miss the pixel and drop the contour.
    // The other points fall outside the 20x20 mask and must not prevent the match.
    set.cels.push_back(withId(polyline({{-7.5f, 2.4f}, {40, 40}, {41, 41}}), 1));  // (2.5, 12.4) -> (3, 12)
    set.count = 9;
    set.indexed = false;
    set.tag = true;

    const Contours kept = CELsFilter::filter(set, mask, cv::Point2f(10, 10));
    // The contours with old ids 4 and 1 remain, in their original order.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].points.size(), 3u);
    EXPECT_EQ(kept[0].points[0].pos, cv::Point2f(-5, -5));  // positions unchanged, not offset
    EXPECT_EQ(kept[1].points.size(), 3u);                   // taken whole
    EXPECT_EQ(kept[0].id, 0);
    EXPECT_EQ(kept[1].id, 1);
    EXPECT_EQ(kept.count, 2);
    EXPECT_TRUE(kept.indexed);
    EXPECT_FALSE(kept.tag);

    EXPECT_TRUE(CELsFilter::filter(set, cv::Mat(), cv::Point2f(10, 10)).empty());
    EXPECT_TRUE(CELsFilter::filter(set, cv::Mat::zeros(20, 20, CV_8U), cv::Point2f(10, 10)).empty());
}
