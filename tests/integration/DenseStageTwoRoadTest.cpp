#include "tests/integration/StageTwoRoad.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

// Stage two's road on a dense generated board (windows edge to edge, traces
// down to 4 px, marks alone in their windows). The expected values come from
// the generator's truth, with the tolerances of the sparse road and their
// reasons (StageTwoRoadTest.cpp): the dense layout must not cost accuracy.

TEST(DenseStageTwoRoad, EveryMarkIsFoundWhereTheTruthPutsIt) {
    const StageTwoRoad& r = denseStageTwoRoad();
    ASSERT_EQ(r.board.model.windows.size(), 144u);

    ASSERT_TRUE(r.aligned);
    ASSERT_EQ(r.alignRef.size(), r.board.model.fiducials.size());
    const int side = r.board.model.fiducialTemplate;
    const cv::Point2d half(side / 2.0, side / 2.0);
    for (size_t i = 0; i < r.alignRef.size(); ++i) {
        const cv::Point2d truth = truthOnline(r, cv::Point2d(r.alignRef[i]) + half) - half;
        EXPECT_LE(std::fabs(r.alignOnline[i].x - truth.x), 0.75) << r.alignRef[i];
        EXPECT_LE(std::fabs(r.alignOnline[i].y - truth.y), 0.75) << r.alignRef[i];
    }

    ASSERT_EQ(r.pairs.size(), r.targets.size());
    for (size_t i = 0; i < r.pairs.size(); ++i) {
        const PairedTarget& p = r.pairs[i];
        const cv::Point2d truth = truthOnline(r, cv::Point2d(p.refPt));
        EXPECT_LE(std::fabs(p.onlinePt.x - truth.x), 2.5) << "pair " << i << " at " << p.refPt;
        EXPECT_LE(std::fabs(p.onlinePt.y - truth.y), 2.5) << "pair " << i << " at " << p.refPt;
    }
}

// Inside the hull of the rings (which span the board but for its corner
// windows, where the fiducials sit) the mapper interpolates between pairs.
TEST(DenseStageTwoRoad, MapperAgreesWithTheTruthInsideTheRings) {
    const StageTwoRoad& r = denseStageTwoRoad();
    std::vector<cv::Point2f> rings, hull;
    for (const cv::Point2d& c : r.board.model.registrationCenters) rings.emplace_back(c);
    cv::convexHull(rings, hull);
    double sum = 0;
    int n = 0;
    for (float y = 32; y < r.refImage.rows; y += 50) {
        for (float x = 32; x < r.refImage.cols; x += 50) {
            const cv::Point2f ref(x, y);
            if (cv::pointPolygonTest(hull, ref, false) < 0) continue;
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
    ASSERT_GT(n, 600);
    EXPECT_LE(sum / n, 2.0);
}

// The flow's binary image of the dense conductor: as on the sparse road,
// all but the two-pixel edge band must agree with the rendered truth; with
// the edges, which cover far more of a dense board (measured 22.5 % of it),
// on all but half of the band (measured 95.2 %).
TEST(DenseStageTwoRoad, BinaryImageMatchesTheRenderedConductor) {
    const StageTwoRoad& r = denseStageTwoRoad();
    ASSERT_EQ(r.binaryImage.size(), r.grayImage.size());
    const BinaryAgreement a = binaryAgreement(r);
    const double all = a.all, away = a.awayFromEdges, edgeShare = a.edgeShare;
    EXPECT_GT(all, 1.0 - edgeShare / 2);
    EXPECT_GT(away, 0.999);
    RecordProperty("agreement", std::to_string(all));
    RecordProperty("agreementAwayFromEdges", std::to_string(away));
    RecordProperty("edgeShare", std::to_string(edgeShare));
}
