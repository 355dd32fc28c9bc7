#include "pipeline/detectors/ContourDetector.h"

#include "tests/pipeline/detectors/ContourFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace contourtest;

namespace {

// n pairs at distance 0, tangents parallel, and `value` on [first, first + count).
std::vector<MeasurePair> pairsWithBump(int n, int first, int count, float value) {
    std::vector<MeasurePair> pairs(n);
    for (int i = 0; i < n; ++i) {
        pairs[i].onlineIndex = CELIndex(i, 0.f);
        pairs[i].refIndex = CELIndex(i, 0.f);
        if (i >= first && i < first + count) pairs[i].distance = value;
    }
    return pairs;
}

}  // namespace

TEST(ContourDetectorSmooth, MovingMeansKeepTheEnds) {
    struct Case {
        PoolVector<float> in;
        PoolVector<float> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{7.f}, {7.f}},
        {{1.f, 4.f}, {1.f, 4.f}},
        {{3.f, 0.f, 6.f}, {3.f, 3.f, 6.f}},
        // A spike spreads over the three-point mean at the second place and
        // the five-point means inside.
        {{0.f, 0.f, 5.f, 0.f, 0.f, 0.f, 0.f}, {0.f, 5.f / 3.f, 1.f, 1.f, 1.f, 0.f, 0.f}},
    };
    for (const Case& c : cases) {
        const PoolVector<float> out = ContourDetector::smooth(c.in);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "size " << c.in.size();
    }
}

TEST(ContourDetectorMeasure, SignFollowsTheSideOfTheReference) {
    // The reference runs along +x; with y pointing down its right side is +y.
    const CEL reference = horizontalEdge(0, 20, 10);
    struct Case {
        float onlineY;
        float distance;
    };
    for (const Case& c : std::vector<Case>{{12.f, 2.f}, {8.f, -2.f}, {10.f, 0.f}}) {
        const CEL online = horizontalEdge(0, 20, c.onlineY);
        MeasurePair pair;
        ContourDetector::measure(pair, online, reference, CELIndex(5, 0.f), CELIndex(5, 0.f));
        EXPECT_FLOAT_EQ(pair.distance, c.distance) << c.onlineY;
        EXPECT_FLOAT_EQ(pair.angle, 0.f);
    }
}

TEST(ContourDetectorMeasure, AngleSignAndClampedCosine) {
    CEL reference = horizontalEdge(0, 4, 0);
    CEL online = horizontalEdge(0, 4, 0);
    MeasurePair pair;
    // The online tangent turned towards +y (clockwise on screen) gives a negative angle.
    online.points[2].dir = cv::Point2f(std::cos(0.3f), std::sin(0.3f));
    ContourDetector::measure(pair, online, reference, CELIndex(2, 0.f), CELIndex(2, 0.f));
    EXPECT_NEAR(pair.angle, -0.3f, 1e-5f);
    online.points[2].dir = cv::Point2f(std::cos(0.3f), -std::sin(0.3f));
    ContourDetector::measure(pair, online, reference, CELIndex(2, 0.f), CELIndex(2, 0.f));
    EXPECT_NEAR(pair.angle, 0.3f, 1e-5f);

    // A unit tangent whose float dot product with itself exceeds 1.
    const cv::Point2f dir(0.999998033f, 0.0019999987f);
    reference.points[2].dir = dir;
    online.points[2].dir = dir;
    ContourDetector::measure(pair, online, reference, CELIndex(2, 0.f), CELIndex(2, 0.f));
    EXPECT_FALSE(std::isnan(pair.angle));
    EXPECT_EQ(pair.angle, 0.f);
}

TEST(ContourDetectorMeasurePairs, OnePairPerOnlineVertexWhenEveryReferenceVertexIsReached) {
    const CEL reference = horizontalEdge(0, 20, 10);
    const CEL online = horizontalEdge(0, 20, 11);
    std::vector<MeasurePair> pairs;
    ContourDetector::measurePairs(online, reference, pairs);
    ASSERT_EQ(pairs.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(pairs[i].onlineIndex, CELIndex(i, 0.f));
        EXPECT_NEAR(reference.at(pairs[i].refIndex).pos.x, static_cast<float>(i), 1e-4f);
        EXPECT_FLOAT_EQ(pairs[i].distance, 1.f);
    }
}

TEST(ContourDetectorMeasurePairs, UnreachedReferenceEndsGoInFrontAndBehind) {
    const CEL reference = horizontalEdge(0, 20, 10);
    const CEL online = horizontalEdge(5, 15, 10);  // 11 vertices over reference 5..15
    std::vector<MeasurePair> pairs;
    ContourDetector::measurePairs(online, reference, pairs);
    ASSERT_EQ(pairs.size(), 21u);
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(pairs[j].refIndex, CELIndex(j, 0.f));
        EXPECT_EQ(pairs[j].onlineIndex, CELIndex(0, 0.f));
        EXPECT_FLOAT_EQ(pairs[j].distance, 5.f - j);
    }
    for (int i = 0; i < 11; ++i) EXPECT_EQ(pairs[5 + i].onlineIndex, CELIndex(i, 0.f));
    for (int j = 16; j <= 20; ++j) {
        EXPECT_EQ(pairs[j].refIndex, CELIndex(j, 0.f));
        EXPECT_EQ(pairs[j].onlineIndex, CELIndex(10, 0.f));
    }
}

TEST(ContourDetectorMeasurePairs, GapsBetweenOnlineVerticesAreFilledInOrder) {
    const CEL reference = horizontalEdge(0, 20, 10);
    std::vector<cv::Point2f> sparse;
    for (int i = 0; i <= 10; ++i) sparse.push_back({2.f * i, 10.f});
    const CEL online = makeCel(sparse);
    std::vector<MeasurePair> pairs;
    ContourDetector::measurePairs(online, reference, pairs);
    // Odd reference vertices lie half way between two online vertices.
    ASSERT_EQ(pairs.size(), 21u);
    for (int k = 0; k <= 20; ++k) {
        EXPECT_NEAR(reference.at(pairs[k].refIndex).pos.x, static_cast<float>(k), 1e-4f) << k;
        EXPECT_NEAR(online.at(pairs[k].onlineIndex).pos.x, static_cast<float>(k), 1e-4f) << k;
        EXPECT_NEAR(pairs[k].distance, 0.f, 1e-4f);
    }
}

TEST(ContourDetectorMeasurePairs, EmptyContoursGiveNoPairs) {
    std::vector<MeasurePair> pairs(3);
    ContourDetector::measurePairs(CEL(), horizontalEdge(0, 5, 0), pairs);
    EXPECT_TRUE(pairs.empty());
    ContourDetector::measurePairs(horizontalEdge(0, 5, 0), CEL(), pairs);
    EXPECT_TRUE(pairs.empty());
}

TEST(ContourDetectorRemoveThinPairs, DropsPairsInsideAThinPart) {
    CEL reference = horizontalEdge(0, 20, 0);
    FixedThinInfo thin;
    thin.begin = CELIndex(5, 0.f);
    thin.middle = CELIndex(6, 0.f);
    thin.end = CELIndex(8, 0.5f);
    reference.fixedThinInfos.push_back(thin);
    std::vector<MeasurePair> pairs(5);
    const CELIndex refs[] = {{4, 0.9f}, {5, 0.f}, {7, 0.3f}, {8, 0.5f}, {8, 0.6f}};
    for (int i = 0; i < 5; ++i) pairs[i].refIndex = refs[i];
    ContourDetector::removeThinPairs(pairs, reference);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].refIndex, CELIndex(4, 0.9f));
    EXPECT_EQ(pairs[1].refIndex, CELIndex(8, 0.6f));
}

TEST(ContourDetectorRemoveThinPairs, ThinPartThroughTheClosingVertex) {
    CEL thinReference = closedCircle(cv::Point2f(50, 50), 20.f, 100);
    FixedThinInfo thin;
    thin.begin = CELIndex(95, 0.f);
    thin.middle = CELIndex(0, 0.f);
    thin.end = CELIndex(3, 0.f);
    thinReference.fixedThinInfos.push_back(thin);
    std::vector<MeasurePair> pairs(6);
    const CELIndex refs[] = {{94, 0.5f}, {95, 0.f}, {99, 0.f}, {0, 0.5f}, {3, 0.f}, {3, 0.5f}};
    for (int i = 0; i < 6; ++i) pairs[i].refIndex = refs[i];
    ContourDetector::removeThinPairs(pairs, thinReference);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].refIndex, CELIndex(94, 0.5f));
    EXPECT_EQ(pairs[1].refIndex, CELIndex(3, 0.5f));
}

TEST(ContourDetectorFindDefects, BumpsAndShiftsAgainstTheDefaultThresholds) {
    // 60 pairs, 10 of them (25..34) off by `value`. For +-4 the smoothed
    // values 3.2 and 4 fail the offset gate (1 + 2); the samples are 46
    // zeros and the flanks 0.8, 1.6, 2.4 on each side, and the 2-sd cut
    // leaves the zeros and the two 0.8s: g = 1.6 / 48 for +4.
    const float g4 = 1.6f / 48.f;
    struct Case {
        const char* name;
        std::vector<MeasurePair> pairs;
        size_t nicks;
        size_t prots;
        int first;  // pair index of the segment's begin
        int last;
        float depth;
    };
    const std::vector<Case> cases = {
        {"bump +4", pairsWithBump(60, 25, 10, 4.f), 0, 1, 23, 36, 4.f - g4},
        {"notch -4", pairsWithBump(60, 25, 10, -4.f), 1, 0, 23, 36, 4.f - g4},
        // Every smoothed value passes the gate, so g > 0 and 2 - g < 2.
        {"bump +2", pairsWithBump(60, 25, 10, 2.f), 0, 0, 0, 0, 0.f},
        {"shift 0.8", pairsWithBump(40, 0, 40, 0.8f), 0, 0, 0, 0, 0.f},
        // No sample passes the gate: g is the smallest distance, 3, clamped to
        // 1; the clamped end values equal the low threshold and join the run.
        {"shift 3", pairsWithBump(40, 0, 40, 3.f), 0, 1, 0, 39, 2.f},
        {"shift -3", pairsWithBump(40, 0, 40, -3.f), 1, 0, 0, 39, 2.f},
    };
    const ContourDetector detector{ContourDetector::Params()};
    for (const Case& c : cases) {
        std::vector<DefectSegment> nicks(2), prots(2);
        detector.findDefects(c.pairs, nicks, prots);
        ASSERT_EQ(nicks.size(), c.nicks) << c.name;
        ASSERT_EQ(prots.size(), c.prots) << c.name;
        const std::vector<DefectSegment>& found = c.nicks ? nicks : prots;
        if (found.empty()) continue;
        EXPECT_EQ(found[0].onlineBegin, CELIndex(c.first, 0.f)) << c.name;
        EXPECT_EQ(found[0].onlineEnd, CELIndex(c.last, 0.f)) << c.name;
        EXPECT_EQ(found[0].refBegin, CELIndex(c.first, 0.f)) << c.name;
        EXPECT_EQ(found[0].refEnd, CELIndex(c.last, 0.f)) << c.name;
        EXPECT_NEAR(found[0].depth, c.depth, 1e-5f) << c.name;
    }
}

TEST(ContourDetectorFindDefects, EndPairsCannotStartARun) {
    // Deviations only on the first two and last three pairs.
    std::vector<MeasurePair> pairs = pairsWithBump(30, 0, 2, 6.f);
    for (int i = 27; i < 30; ++i) pairs[i].distance = 6.f;
    const ContourDetector detector{ContourDetector::Params()};
    std::vector<DefectSegment> nicks, prots;
    detector.findDefects(pairs, nicks, prots);
    EXPECT_TRUE(nicks.empty());
    EXPECT_TRUE(prots.empty());

    // A deep pair next to the head extends into it: run 0..2, widened twice
    // at its end only.
    pairs = pairsWithBump(30, 0, 3, 6.f);
    detector.findDefects(pairs, nicks, prots);
    ASSERT_EQ(prots.size(), 1u);
    EXPECT_EQ(prots[0].onlineBegin, CELIndex(0, 0.f));
    EXPECT_EQ(prots[0].onlineEnd, CELIndex(4, 0.f));
}

TEST(ContourDetectorFindDefects, SegmentBoundsAreOrdered) {
    // Online indices running backwards (an online contour traced the other way).
    std::vector<MeasurePair> pairs = pairsWithBump(40, 15, 8, 5.f);
    for (int i = 0; i < 40; ++i) pairs[i].onlineIndex = CELIndex(39 - i, 0.f);
    const ContourDetector detector{ContourDetector::Params()};
    std::vector<DefectSegment> nicks, prots;
    detector.findDefects(pairs, nicks, prots);
    ASSERT_EQ(prots.size(), 1u);
    EXPECT_EQ(prots[0].onlineBegin, CELIndex(39 - 24, 0.f));
    EXPECT_EQ(prots[0].onlineEnd, CELIndex(39 - 13, 0.f));
    EXPECT_EQ(prots[0].refBegin, CELIndex(13, 0.f));
    EXPECT_EQ(prots[0].refEnd, CELIndex(24, 0.f));
}

TEST(ContourDetectorFindDefects, FewPairs) {
    const ContourDetector detector{ContourDetector::Params()};
    std::vector<DefectSegment> nicks(1), prots(1);
    detector.findDefects({}, nicks, prots);
    EXPECT_TRUE(nicks.empty());
    EXPECT_TRUE(prots.empty());
    // One or two pairs are all head: capped at the low threshold, never a run.
    for (int n : {1, 2}) {
        detector.findDefects(pairsWithBump(n, 0, n, 9.f), nicks, prots);
        EXPECT_TRUE(prots.empty()) << n;
        EXPECT_TRUE(nicks.empty()) << n;
    }
}

namespace {

struct CompareCase {
    const char* name;
    CEL online;
    size_t nicks;
    size_t prots;
};

}  // namespace

TEST(ContourDetectorCompare, AnalyticEdgePairs) {
    // A 200-pixel edge: the alignment samples it at x = 12, 25, 37, 50, 62,
    // 75, 100, 125, 150, 175, so a bump on 130..139 leaves the offset at 0,
    // and the 2-sd cut of the offset samples leaves only zeros (g = 0).
    const CEL reference = horizontalEdge(0, 200, 50);
    const std::vector<CompareCase> cases = {
        {"identical", horizontalEdge(0, 200, 50), 0, 0},
        {"bump +4", edgeWithBump(0, 200, 50, 130, 10, 4.f), 0, 1},
        {"notch -4", edgeWithBump(0, 200, 50, 130, 10, -4.f), 1, 0},
        {"shift 0.8", horizontalEdge(0, 200, 50.8f), 0, 0},
        // Without the alignment every pair would be 3 off (one segment, see
        // the findDefects table).
        {"shift 3", horizontalEdge(0, 200, 53), 0, 0},
        {"shift -3", horizontalEdge(0, 200, 47), 0, 0},
    };
    const ContourDetector detector{ContourDetector::Params()};
    for (const CompareCase& c : cases) {
        std::vector<DefectSegment> nicks, prots;
        std::vector<std::vector<cv::Point2f>> lines(1);  // appended to
        const bool found = detector.compare(c.online, reference, nicks, prots, lines);
        EXPECT_EQ(found, c.nicks + c.prots > 0) << c.name;
        ASSERT_EQ(nicks.size(), c.nicks) << c.name;
        ASSERT_EQ(prots.size(), c.prots) << c.name;
        EXPECT_EQ(lines.size(), 1u + c.online.points.size()) << c.name;
        const std::vector<DefectSegment>& segs = c.nicks ? nicks : prots;
        if (segs.empty()) continue;
        // The ten moved vertices widened by two on each side.
        EXPECT_EQ(segs[0].onlineBegin, CELIndex(128, 0.f)) << c.name;
        EXPECT_EQ(segs[0].onlineEnd, CELIndex(141, 0.f)) << c.name;
        EXPECT_NEAR(reference.at(segs[0].refBegin).pos.x, 128.f, 1e-3f) << c.name;
        EXPECT_NEAR(reference.at(segs[0].refEnd).pos.x, 141.f, 1e-3f) << c.name;
        EXPECT_NEAR(segs[0].depth, 4.f, 1e-4f) << c.name;
    }
}

TEST(ContourDetectorCompare, MeasureLinesJoinAlignedOnlineAndReferencePoints) {
    const CEL reference = horizontalEdge(0, 200, 50);
    const CEL online = horizontalEdge(0, 200, 52);
    const ContourDetector detector{ContourDetector::Params()};
    std::vector<DefectSegment> nicks, prots;
    std::vector<std::vector<cv::Point2f>> lines;
    EXPECT_FALSE(detector.compare(online, reference, nicks, prots, lines));
    ASSERT_EQ(lines.size(), online.points.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 2u);
        // The aligned online point lies on the reference, at its own x.
        EXPECT_NEAR(lines[i][0].y, 50.f, 1e-4f);
        EXPECT_NEAR(lines[i][0].x, static_cast<float>(i), 1e-4f);
        EXPECT_NEAR(lines[i][1].x, lines[i][0].x, 1e-3f);
        EXPECT_NEAR(lines[i][1].y, 50.f, 1e-4f);
    }
}

TEST(ContourDetectorCompare, ThinPartsAreNotMeasured) {
    CEL reference = horizontalEdge(0, 200, 50);
    FixedThinInfo thin;
    thin.begin = CELIndex(120, 0.f);
    thin.middle = CELIndex(135, 0.f);
    thin.end = CELIndex(150, 0.f);
    reference.fixedThinInfos.push_back(thin);
    const CEL online = edgeWithBump(0, 200, 50, 130, 10, 4.f);
    const ContourDetector detector{ContourDetector::Params()};
    std::vector<DefectSegment> nicks, prots;
    std::vector<std::vector<cv::Point2f>> lines;
    EXPECT_FALSE(detector.compare(online, reference, nicks, prots, lines));
    EXPECT_EQ(lines.size(), online.points.size() - 31u);
}

TEST(ContourDetectorCompare, DefectAcrossTheReferenceSeamTakesTheShortStretch) {
    // The reference circle starts at polar angle 0, the online one at pi;
    // the online bump (radius 44 instead of 40) spans polar angles -0.1..0.1,
    // across the reference's closing vertex.
    const cv::Point2f c(100, 100);
    const CEL reference = closedCircle(c, 40.f, 252, 0.0);
    const CEL online = closedCircle(c, 250, CV_PI, [](double a) {
        return std::fabs(angleDiff(a, 0.0)) <= 0.1 ? 44.0 : 40.0;
    });
    const ContourDetector detector{ContourDetector::Params()};
    std::vector<DefectSegment> nicks, prots;
    std::vector<std::vector<cv::Point2f>> lines;
    EXPECT_TRUE(detector.compare(online, reference, nicks, prots, lines));
    EXPECT_TRUE(nicks.empty());
    ASSERT_EQ(prots.size(), 1u);
    const DefectSegment& seg = prots[0];
    // The stretch runs through the closing vertex: begin after end.
    EXPECT_GT(seg.refBegin, seg.refEnd);
    const float length = reference.pathLength(seg.refBegin, seg.refEnd);
    EXPECT_GT(length, 8.f);
    EXPECT_LT(length, 16.f);
    const double angleBegin = std::atan2(reference.at(seg.refBegin).pos.y - c.y, reference.at(seg.refBegin).pos.x - c.x);
    const double angleEnd = std::atan2(reference.at(seg.refEnd).pos.y - c.y, reference.at(seg.refEnd).pos.x - c.x);
    // The reference runs with the angle decreasing: begin above 0, end below.
    EXPECT_GT(angleBegin, 0.1);
    EXPECT_LT(angleEnd, -0.1);
    EXPECT_NEAR(seg.depth, 4.f, 0.5f);
}

namespace {

CEL withThinPart(CEL cel, CELIndex begin, CELIndex end) {
    FixedThinInfo thin;
    thin.begin = begin;
    thin.middle = begin;
    thin.end = end;
    cel.fixedThinInfos.push_back(thin);
    return cel;
}

}  // namespace

TEST(ContourDetectorReplaceThinParts, ThinStretchComesFromTheReference) {
    // The thin stretch 5..10 of the reference replaces the online stretch
    // between the online points nearest to its ends; the two-point transform
    // carries the reference's 1-pixel shift over to the online edge.
    const CEL reference = withThinPart(horizontalEdge(0, 20, 50), CELIndex(5, 0.f), CELIndex(10, 0.f));
    CEL online = edgeWithBump(0, 20, 51, 6, 4, 3.f);
    const ContourDetector detector{ContourDetector::Params()};
    detector.replaceThinParts(online, reference);
    ASSERT_EQ(online.points.size(), 21u);
    for (int i = 0; i <= 20; ++i) {
        EXPECT_NEAR(online.points[i].pos.x, static_cast<float>(i), 1e-4f) << i;
        EXPECT_NEAR(online.points[i].pos.y, 51.f, 1e-4f) << i;
        EXPECT_NEAR(online.points[i].dir.x, 1.f, 1e-4f) << i;
    }
    EXPECT_NEAR(online.length, 20.f, 1e-3f);
}

TEST(ContourDetectorReplaceThinParts, ThinStretchThroughTheClosingVertex) {
    // A closed square traced 0 -> 40 along the top edge and back; the thin
    // stretch runs from vertex 150 through the closing vertex to vertex 10.
    std::vector<cv::Point2f> square;
    for (int x = 0; x < 40; ++x) square.push_back({10.f + x, 10.f});
    for (int y = 0; y < 40; ++y) square.push_back({50.f, 10.f + y});
    for (int x = 0; x < 40; ++x) square.push_back({50.f - x, 50.f});
    for (int y = 0; y < 40; ++y) square.push_back({10.f, 50.f - y});
    square.push_back(square.front());
    const CEL reference = withThinPart(makeCel(square), CELIndex(150, 0.f), CELIndex(10, 0.f));
    // The online square has a dent at the top-left corner, in the thin stretch.
    std::vector<cv::Point2f> dented = square;
    for (int i : {0, 1, 2, 158, 159, 160}) dented[i] += cv::Point2f(2.f, 2.f);
    CEL online = makeCel(dented);
    const ContourDetector detector{ContourDetector::Params()};
    detector.replaceThinParts(online, reference);
    ASSERT_EQ(online.points.size(), square.size());
    for (size_t i = 0; i < square.size(); ++i) {
        EXPECT_NEAR(online.points[i].pos.x, square[i].x, 1e-3f) << i;
        EXPECT_NEAR(online.points[i].pos.y, square[i].y, 1e-3f) << i;
    }
}

TEST(ContourDetectorReplaceThinParts, ThinPartsAtTheContourEndsAreLeftAlone) {
    const CEL online = edgeWithBump(0, 20, 50, 0, 3, 3.f);
    const ContourDetector detector{ContourDetector::Params()};
    for (const CEL& reference : {withThinPart(horizontalEdge(0, 20, 50), CELIndex(0, 0.f), CELIndex(4, 0.f)),
                                 withThinPart(horizontalEdge(0, 20, 50), CELIndex(15, 0.f), CELIndex(20, 0.f))}) {
        CEL copy = online;
        detector.replaceThinParts(copy, reference);
        ASSERT_EQ(copy.points.size(), online.points.size());
        for (size_t i = 0; i < copy.points.size(); ++i) EXPECT_EQ(copy.points[i].pos, online.points[i].pos);
    }
}
