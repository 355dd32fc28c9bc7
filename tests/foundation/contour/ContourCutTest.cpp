/*
 * Checks two steps on binary images: cutting closed contours into open pieces where they run along
 * the image border, and tracing region outlines into point lists with ids. For the cut, images are
 * drawn from rectangles, OpenCV supplies the contours, and the pieces are compared with
 * hand-worked lists or with an independent oracle. The trace tests compare point order with
 * written lists, or the set of points with OpenCV's result. In both, the id list runs parallel to
 * the output list.
 */
#include "foundation/contour/ContourBorderCut.h"
#include "foundation/contour/ContourTrace.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

using Segment = std::vector<cv::Point>;

// CHAIN_APPROX_NONE keeps each boundary pixel. A compressed chain would leave only corners, and
// runs of border points could not be counted.
std::vector<cv::Mat> contoursOf(const cv::Mat& image) {
    std::vector<cv::Mat> contours;
    cv::findContours(image, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    return contours;
}

cv::Mat crop(std::initializer_list<cv::Rect> rects, cv::Size size = {20, 20}) {
    cv::Mat image = cv::Mat::zeros(size, CV_8U);
    for (const cv::Rect& r : rects) cv::rectangle(image, r, 255, cv::FILLED);
    return image;
}

std::vector<Segment> cut(const std::vector<cv::Mat>& contours, cv::Size size, std::vector<int>* idsOut = nullptr) {
    // The outputs start with a stale segment and a stale id, so a cutter that appended instead of
    // replacing would be caught by the callers' size checks.
    PoolVector<PoolVector<cv::Point>> segments(1, PoolVector<cv::Point>{{1, 1}});
    PoolVector<int> ids{42};
    cutContoursAtBorder(contours, size, segments, ids);
    // EXPECT is needed here because the fatal ASSERT form works only in functions returning void.
    EXPECT_EQ(segments.size(), ids.size());
    std::vector<Segment> out;
    for (const auto& s : segments) out.emplace_back(s.begin(), s.end());
    if (idsOut) idsOut->assign(ids.begin(), ids.end());
    return out;
}

// Reads the elements as cv::Point, so the Mat must hold two-channel 32-bit integers.
Segment pointsOf(const cv::Mat& contour) { return Segment(contour.begin<cv::Point>(), contour.end<cv::Point>()); }

// Gives the same circular contour another point 0; shift must lie between 0 and the point count.
// The copy flag matters because pts ends with this function.
cv::Mat rotated(const cv::Mat& contour, int shift) {
    Segment pts = pointsOf(contour);
    std::rotate(pts.begin(), pts.begin() + shift, pts.end());
    return cv::Mat(pts, true);
}

bool onBorder(const cv::Point& p, cv::Size size) {
    return p.x == 0 || p.y == 0 || p.x == size.width - 1 || p.y == size.height - 1;
}

// Independent reading: circular maximal runs of border points, those of four
// points or more cut the contour, and the pieces run between them.
std::vector<Segment> cutOracle(const Segment& pts, cv::Size size) {
    const int n = static_cast<int>(pts.size());
    std::vector<bool> b(n);
    for (int i = 0; i < n; ++i) b[i] = onBorder(pts[i], size);
    // Scanning from a point off the border means no run is split by the start, even one that wraps
    // over point 0.
    int start = -1;
    for (int i = 0; i < n && start < 0; ++i)
        if (!b[i]) start = i;
    // With no point off the border there is nothing to keep, hence no pieces.
    if (start < 0) return {};
    std::vector<std::pair<int, int>> runs;  // begin, end (mod n)
    int count = 0, begin = 0;
    // Going up to s = n returns to the start point, which is off the border and so closes a run
    // still open.
    for (int s = 1; s <= n; ++s) {
        const int i = (start + s) % n;
        if (b[i]) {
            if (count++ == 0) begin = i;
        } else if (count > 0) {
            // Adding n before the modulo handles i = 0, where the run ended at n - 1.
            if (count >= 4) runs.emplace_back(begin, (i + n - 1) % n);
            count = 0;
        }
    }
    // Without a cutting run the contour stays whole, beginning at its own point 0 and closed by
    // repeating it.
    if (runs.empty()) {
        Segment closed = pts;
        closed.push_back(pts[0]);
        return {closed};
    }
    // Orders the pieces by where their runs begin. A run wrapping over point 0 begins near the end
    // and therefore sorts last.
    std::sort(runs.begin(), runs.end());
    std::vector<Segment> out;
    for (size_t m = 0; m < runs.size(); ++m) {
        Segment s;
        const int to = runs[(m + 1) % runs.size()].first;
        // A piece goes from the last point of one run to the first point of the next, both
        // included. With a single run, next is the same run: for run 0..3 of 16 points the piece
        // is 3..15 and then 0, 14 points.
        for (int i = runs[m].second;; i = (i + 1) % n) {
            s.push_back(pts[i]);
            if (i == to) break;
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(BorderCut, UntouchedAndLightlyTouchingContoursStayClosed) {
    // Rectangles against column 0 with 1, 2 or 3 border points, and one inside.
    const cv::Rect cases[] = {{5, 5, 6, 6}, {0, 5, 6, 1}, {0, 5, 6, 2}, {0, 5, 6, 3}};
    for (const cv::Rect& r : cases) {
        SCOPED_TRACE(testing::Message() << r);
        const std::vector<cv::Mat> contours = contoursOf(crop({r}));
        ASSERT_EQ(contours.size(), 1u);
        const Segment pts = pointsOf(contours[0]);
        std::vector<int> ids;
        const std::vector<Segment> segs = cut(contours, {20, 20}, &ids);
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(ids, std::vector<int>{0});
        // The only change is the first point repeated at the end.
        ASSERT_EQ(segs[0].size(), pts.size() + 1);
        EXPECT_TRUE(std::equal(pts.begin(), pts.end(), segs[0].begin()));
        EXPECT_EQ(segs[0].back(), segs[0].front());
    }
}

TEST(BorderCut, FourBorderPointsCut) {
    const std::vector<cv::Mat> contours = contoursOf(crop({{0, 5, 6, 4}}));
    const Segment pts = pointsOf(contours[0]);
    const std::vector<Segment> segs = cut(contours, {20, 20});
    ASSERT_EQ(segs.size(), 1u);
    // The 6x4 rectangle has 16 contour points. The four border points go, and the two ends of
    // their run come back as ends of the piece, leaving 14.
    EXPECT_EQ(segs[0].size(), pts.size() - 4 + 2);
    EXPECT_EQ(segs[0].front(), cv::Point(0, 8));
    EXPECT_EQ(segs[0].back(), cv::Point(0, 5));
}

TEST(BorderCut, TenPointSideAlsoWhenWrappingOverPointZero) {
    // A 10x10 square (36 contour points) whose left side lies on column 0.
    const std::vector<cv::Mat> contours = contoursOf(crop({{0, 5, 10, 10}}));
    ASSERT_EQ(contours[0].rows, 36);
    ASSERT_EQ(contours[0].at<cv::Point>(0), cv::Point(0, 5));
    const std::vector<Segment> plain = cut(contours, {20, 20});
    ASSERT_EQ(plain.size(), 1u);
    // 36 points less the 10 of the side, plus its two end points.
    ASSERT_EQ(plain[0].size(), 28u);
    EXPECT_EQ(plain[0].front(), cv::Point(0, 14));  // last point of the side
    EXPECT_EQ(plain[0].back(), cv::Point(0, 5));    // first point of the side
    for (size_t i = 1; i + 1 < plain[0].size(); ++i) EXPECT_NE(plain[0][i].x, 0) << i;

    // Point 0 in the middle of the side, and point 0 just after the side.
    for (int shift : {5, 9, 10, 35}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        // Shift 5 splits the side into points 0..4 and 31..35, shift 9 puts its last point at 0,
        // shift 10 moves it to 26..35 and shift 35 to 1..10. The piece must come out the same each
        // time.
        const std::vector<Segment> segs = cut({rotated(contours[0], shift)}, {20, 20});
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0], plain[0]);
    }
}

TEST(BorderCut, CornerRunWrapsOverPointZero) {
    // A 5x5 square in the top-left corner: left and top sides form one run.
    const std::vector<cv::Mat> contours = contoursOf(crop({{0, 0, 5, 5}}));
    const std::vector<Segment> segs = cut(contours, {20, 20});
    ASSERT_EQ(segs.size(), 1u);
    // Of the 16 contour points 9 lie on the border, sharing the corner (0, 0). The piece runs from
    // the run's last point (0, 4) to its first (4, 0).
    const Segment expected{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}};
    EXPECT_EQ(segs[0], expected);
}

TEST(BorderCut, TwoRunsGiveTwoPieces) {
    // A band across the crop touches the left and the right border.
    const std::vector<cv::Mat> contours = contoursOf(crop({{0, 5, 20, 6}}));
    std::vector<int> ids;
    const std::vector<Segment> segs = cut(contours, {20, 20}, &ids);
    ASSERT_EQ(segs.size(), 2u);
    // Both pieces come from contour 0, so its index appears twice.
    EXPECT_EQ(ids, (std::vector<int>{0, 0}));
    std::set<int> rows;
    for (const Segment& s : segs) {
        ASSERT_EQ(s.size(), 20u);
        rows.insert(s.front().y);
        for (const cv::Point& p : s) EXPECT_EQ(p.y, s.front().y);
        EXPECT_TRUE(onBorder(s.front(), {20, 20}));
        EXPECT_TRUE(onBorder(s.back(), {20, 20}));
    }
    // Rows are gathered in a set because the order of the two pieces is not part of this check.
    EXPECT_EQ(rows, (std::set<int>{5, 10}));
}

TEST(BorderCut, WhollyOnTheBorderGivesNothing) {
    std::vector<int> ids;
    EXPECT_TRUE(cut(contoursOf(crop({{0, 0, 20, 20}})), {20, 20}, &ids).empty());
    EXPECT_TRUE(ids.empty());
    // A bar one pixel high lying on row 0, so each of its points is a border point.
    EXPECT_TRUE(cut(contoursOf(crop({{3, 0, 6, 1}})), {20, 20}).empty());

    // Beside an inner contour, only the inner one yields, under its own index.
    std::vector<cv::Mat> two = contoursOf(crop({{3, 0, 6, 1}}));
    const std::vector<cv::Mat> inner = contoursOf(crop({{8, 8, 3, 3}}));
    two.push_back(inner[0]);
    const std::vector<Segment> segs = cut(two, {20, 20}, &ids);
    ASSERT_EQ(segs.size(), 1u);
    // The id is the index in the input list, not the number of the piece.
    EXPECT_EQ(ids, std::vector<int>{1});
}

TEST(BorderCut, NonPointMatsAreSkipped) {
    // Two floats take as many bytes as a cv::Point, so element size alone cannot tell them apart
    // and the type has to be checked.
    const cv::Mat floats(4, 1, CV_32FC2, cv::Scalar(5, 5));
    const cv::Mat inner = contoursOf(crop({{8, 8, 3, 3}}))[0];
    std::vector<int> ids;
    const std::vector<Segment> segs = cut({floats, cv::Mat(), inner}, {20, 20}, &ids);
    ASSERT_EQ(segs.size(), 1u);
    // Skipped Mats still use up their index.
    EXPECT_EQ(ids, std::vector<int>{2});
}

TEST(BorderCut, RandomCropsMatchOracle) {
    std::mt19937 rng(17);
    // Positions range past the edges of the 22x18 image, so many shapes are clipped by the border
    // and give cutting runs.
    std::uniform_int_distribution<int> pos(-6, 20), len(1, 14), count(1, 4);
    int pieces = 0;
    for (int round = 0; round < 300; ++round) {
        cv::Mat image = cv::Mat::zeros(18, 22, CV_8U);
        // k counts down to 1, so each round draws at least one rectangle; the even values 2 and 4
        // draw ellipses tilted by 60 and 120 degrees.
        for (int k = count(rng); k > 0; --k) {
            const cv::Point c(pos(rng), pos(rng));
            if (k % 2) {
                cv::rectangle(image, cv::Rect(c.x, c.y, len(rng), len(rng)), 255, cv::FILLED);
            } else {
                cv::ellipse(image, c, cv::Size(len(rng), len(rng)), 30.0 * k, 0, 360, 255, cv::FILLED);
            }
        }
        const std::vector<cv::Mat> contours = contoursOf(image);
        std::vector<int> ids;
        const std::vector<Segment> segs = cut(contours, image.size(), &ids);
        std::vector<Segment> expected;
        std::vector<int> expectedIds;
        for (size_t i = 0; i < contours.size(); ++i) {
            for (const Segment& s : cutOracle(pointsOf(contours[i]), image.size())) {
                expected.push_back(s);
                expectedIds.push_back(static_cast<int>(i));
            }
        }
        // Compares the order of pieces and points too, not just their content.
        ASSERT_EQ(segs, expected) << "round " << round;
        ASSERT_EQ(ids, expectedIds) << "round " << round;
        pieces += static_cast<int>(segs.size());
    }
    // Rules out a pass on rounds that produce next to nothing.
    EXPECT_GT(pieces, 300);
}

TEST(Trace, FilledSquare) {
    cv::Mat image = cv::Mat::zeros(7, 7, CV_8U);
    image(cv::Rect(2, 2, 3, 3)) = 255;
    // Stale ids that the call has to replace.
    std::vector<int> ids{9, 9};
    const auto contours = traceContours(image, ids);
    ASSERT_EQ(contours.size(), 1u);
    // Starts at the top-left pixel and goes down first. The centre (3, 3) is not on the outline,
    // and the start is not repeated.
    const Segment expected{{2, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {3, 2}};
    EXPECT_EQ(contours[0], expected);
    EXPECT_EQ(ids, std::vector<int>{0});
}

TEST(Trace, SquareWithHole) {
    cv::Mat image = cv::Mat::zeros(7, 7, CV_8U);
    image(cv::Rect(1, 1, 5, 5)) = 255;
    image.at<uchar>(3, 3) = 0;
    std::vector<int> ids;
    const auto contours = traceContours(image, ids);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(contours[0].size(), 16u);
    EXPECT_EQ(contours[0].front(), cv::Point(1, 1));
    EXPECT_EQ(contours[0][1], cv::Point(1, 2));  // down the left side first
    // The hole is outlined on the foreground pixels around it, joined by diagonal steps. Unlike
    // the outer contour, this list ends by repeating its start.
    const Segment hole{{2, 3}, {3, 2}, {4, 3}, {3, 4}, {2, 3}};
    EXPECT_EQ(contours[1], hole);
    // The hole shares the id of the outer contour around it.
    EXPECT_EQ(ids, (std::vector<int>{0, 0}));
}

TEST(Trace, IsolatedPixelsEndWithOnePointContours) {
    cv::Mat image = cv::Mat::zeros(6, 6, CV_8U);
    image.at<uchar>(0, 0) = 255;
    image.at<uchar>(3, 3) = 255;
    image(cv::Rect(1, 5, 3, 1)) = 255;  // a short bar: the walk goes and comes back
    std::vector<int> ids;
    const auto contours = traceContours(image, ids);
    ASSERT_EQ(contours.size(), 3u);
    EXPECT_EQ(contours[0], Segment{cv::Point(0, 0)});
    EXPECT_EQ(contours[1], Segment{cv::Point(3, 3)});
    // The way back over the bar adds nothing: (2, 5) is listed once.
    EXPECT_EQ(contours[2], (Segment{{1, 5}, {2, 5}, {3, 5}}));
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
}

TEST(Trace, DiskBoundaryMatchesFindContours) {
    cv::Mat image = cv::Mat::zeros(24, 24, CV_8U);
    cv::circle(image, cv::Point(11, 12), 7, 255, cv::FILLED);
    std::vector<int> ids;
    const auto contours = traceContours(image, ids);
    ASSERT_EQ(contours.size(), 1u);
    const Segment reference = pointsOf(contoursOf(image)[0]);
    // cv::Point has no ordering of its own, so the sets need this one, by row and then column.
    const auto less = [](const cv::Point& a, const cv::Point& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
    std::set<cv::Point, decltype(less)> traced(contours[0].begin(), contours[0].end(), less);
    std::set<cv::Point, decltype(less)> found(reference.begin(), reference.end(), less);
    // Sets hide duplicates and ignore start and direction, so the lengths are compared as well.
    EXPECT_EQ(contours[0].size(), reference.size());
    EXPECT_TRUE(traced == found);
}

TEST(Trace, OtherImageTypesGiveNothing) {
    std::vector<int> ids{3};
    EXPECT_TRUE(traceContours(cv::Mat::ones(5, 5, CV_16U), ids).empty());
    // The id list is emptied even when the image is refused.
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(traceContours(cv::Mat(), ids).empty());
}
