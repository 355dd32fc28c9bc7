#include "pipeline/windows/Contourization.h"

#include "tests/support/AffineTestRegistrator.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <set>

namespace {

// The images of one window: gray, its binary image (gray >= threshold) and
// a constant threshold map; the critical image is large enough not to clip.
struct Scene {
    cv::Mat gray;
    cv::Mat binary;
    cv::Mat thresh;
    cv::Mat critical;
    WindowTransInfo window;

    Scene(cv::Mat g, cv::Rect2f refRect, int level = 120) : gray(std::move(g)) {
        thresh = cv::Mat(gray.size(), CV_8UC1, cv::Scalar(level));
        binary = gray >= thresh;
        critical = cv::Mat(gray.size(), CV_8UC1, cv::Scalar(0));
        window.setRefRect(refRect, AffineTestRegistrator());
    }

    bool run(ContourSet& out) const {
        return Contourization(Contourization::Params()).contourize(window, gray, binary, thresh, critical, out);
    }
};

cv::Mat blocks(cv::Size size, const std::vector<cv::Rect>& conductor, int lam = 40, int con = 200) {
    cv::Mat g(size, CV_8UC1, cv::Scalar(lam));
    for (const cv::Rect& r : conductor) g(r).setTo(con);
    return g;
}

}  // namespace

TEST(Contourization, BlurredEdgeIsRefinedToItsSubpixelPlace) {
    // A linear ramp from 40 to 200 over 4 px centred on x = 100.3: the level
    // 120 is crossed there, and linear interpolation between pixel centres
    // inside the ramp is exact.
    cv::Mat gray(200, 300, CV_8UC1);
    for (int x = 0; x < gray.cols; ++x) {
        const double f = std::min(1.0, std::max(0.0, (x - 100.3) / 4.0 + 0.5));
        gray.col(x).setTo(cv::saturate_cast<uchar>(40 + 160 * f));
    }
    // Left edge 40 + 160 (0.7 / 4 + 0.5) = 148 at x = 101 and 108 at x = 100;
    // the crop reaches from x = 48 to 152 and y = 28 to 132.
    const Scene s(gray, cv::Rect2f(60, 40, 80, 80));
    ContourSet out;
    ASSERT_TRUE(s.run(out));
    EXPECT_FALSE(out.value);
    ASSERT_EQ(out.contours.size(), 1u);
    const ContourItem& edge = out.contours[0];
    EXPECT_EQ(edge.id, 0);
    int refined = 0;
    for (const cv::Point2f& p : edge.points) {
        if (p.y <= 28.f || p.y >= 132.f) continue;  // the cut ends keep their border pixels
        EXPECT_NEAR(p.x, 100.3f, 0.1f) << "at y = " << p.y;
        ++refined;
    }
    EXPECT_GE(refined, 100);
}

TEST(Contourization, BorderRunsLongerThanThreePixelsCutTheContour) {
    struct Case {
        int rows;  // rows of a block lying on the crop's left column
        bool cut;
    };
    // Window (20, 20, 20, 20) grown by 12: the crop starts at x = 8.
    for (const Case& c : {Case{2, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
        const Scene s(blocks(cv::Size(80, 80), {cv::Rect(8, 25, 8, c.rows)}), cv::Rect2f(20, 20, 20, 20));
        ContourSet out;
        ASSERT_TRUE(s.run(out)) << c.rows;
        ASSERT_EQ(out.contours.size(), 1u) << c.rows;
        const PoolVector<cv::Point2f>& pts = out.contours[0].points;
        if (c.cut) {
            // Open, from the last border pixel of the run to its first one.
            EXPECT_EQ(pts.front(), cv::Point2f(8, 25 + c.rows - 1)) << c.rows;
            EXPECT_EQ(pts.back(), cv::Point2f(8, 25)) << c.rows;
        } else {
            EXPECT_EQ(pts.front(), pts.back()) << c.rows;
            EXPECT_EQ(pts.front(), cv::Point2f(8, 25)) << c.rows;  // a border pixel keeps its place
        }
    }
}

TEST(Contourization, GrownWindowEndsAreTheNearestPixelsHalvesToEven) {
    // A conductor reaching in across one side is cut at the crop's outer
    // column (or row) on that side, which shows where the crop ends: the
    // window's side moved out by the margin of 12, rounded. Both ends are
    // pixels of the crop, so a 20 px window gives 20 + 2 x 12 + 1 of them.
    enum Side { Left, Right, Bottom };
    struct Case {
        Side side;
        float at;    // the window's x (left, right) or y (bottom); it is 20 px wide and high
        float edge;  // the crop's outer column or row on that side
    };
    const Case cases[] = {
        {Left, 20.4f, 8},     {Left, 20.5f, 8},     {Left, 20.6f, 9},     {Left, 21.5f, 10},
        {Right, 20.4f, 52},   {Right, 20.5f, 52},   {Right, 20.6f, 53},   {Right, 21.5f, 54},
        {Bottom, 20.4f, 52},  {Bottom, 20.5f, 52},  {Bottom, 20.6f, 53},  {Bottom, 21.5f, 54},
    };
    const char* names[] = {"left", "right", "bottom"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[c.side] << " at " << c.at);
        const cv::Rect conductor = c.side == Left    ? cv::Rect(0, 25, 16, 10)
                                   : c.side == Right ? cv::Rect(45, 25, 35, 10)
                                                     : cv::Rect(25, 45, 10, 35);
        const cv::Rect2f window = c.side == Bottom ? cv::Rect2f(20, c.at, 20, 20) : cv::Rect2f(c.at, 20, 20, 20);
        const Scene s(blocks(cv::Size(80, 80), {conductor}), window);
        ContourSet out;
        ASSERT_TRUE(s.run(out));
        ASSERT_EQ(out.contours.size(), 1u);
        ASSERT_FALSE(out.contours[0].points.empty());
        const cv::Point2f front = out.contours[0].points.front();
        const cv::Point2f back = out.contours[0].points.back();
        EXPECT_EQ(c.side == Bottom ? front.y : front.x, c.edge);
        EXPECT_EQ(c.side == Bottom ? back.y : back.x, c.edge);
    }
}

TEST(Contourization, OuterBoundaryAndItsHoleShareTheConductorId) {
    cv::Mat g = blocks(cv::Size(120, 120), {cv::Rect(30, 30, 30, 30), cv::Rect(70, 40, 10, 10)});
    g(cv::Rect(40, 40, 10, 10)).setTo(40);
    const Scene s(g, cv::Rect2f(30, 30, 50, 50));
    ContourSet out;
    ASSERT_TRUE(s.run(out));
    ASSERT_EQ(out.contours.size(), 3u);
    std::multiset<int> ids;
    for (const ContourItem& item : out.contours) ids.insert(item.id);
    // Two conductors, numbered from 0 in the order they were found.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), (std::set<int>{0, 1}));
    // The piece around the hole (inside the ring, x 40..49) carries the ring's id.
    int holes = 0;
    for (const ContourItem& item : out.contours) {
        const cv::Rect2f b = cv::boundingRect(std::vector<cv::Point2f>(item.points.begin(), item.points.end()));
        if (b.x > 38 && b.x + b.width < 52) {
            const bool ringHasSameId = std::any_of(out.contours.begin(), out.contours.end(), [&](const ContourItem& o) {
                return &o != &item && o.id == item.id;
            });
            EXPECT_TRUE(ringHasSameId);
            ++holes;
        }
    }
    EXPECT_EQ(holes, 1);
}

TEST(Contourization, SpeckGivesOneCrossingTowardsEachNeighbour) {
    const Scene s(blocks(cv::Size(60, 60), {cv::Rect(30, 30, 1, 1)}), cv::Rect2f(20, 20, 20, 20));
    ContourSet out;
    ASSERT_TRUE(s.run(out));
    ASSERT_EQ(out.contours.size(), 1u);
    const Contourization c{Contourization::Params()};
    ASSERT_EQ(out.contours[0].points.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // (200 - 120) / (200 - 40): half way to each neighbour.
        const cv::Point2f expected = cv::Point2f(30, 30) + 0.5f * cv::Point2f(c.getNeighbourOffsets()[i]);
        EXPECT_NEAR(out.contours[0].points[i].x, expected.x, 1e-5f) << i;
        EXPECT_NEAR(out.contours[0].points[i].y, expected.y, 1e-5f) << i;
    }
}

TEST(Contourization, WindowsWithoutEdgesAndClippedWindows) {
    const cv::Rect2f rect(20, 20, 20, 20);
    const Scene white(blocks(cv::Size(80, 80), {cv::Rect(0, 0, 80, 80)}), rect);
    const Scene black(blocks(cv::Size(80, 80), {}), rect);
    ContourSet out;
    ASSERT_TRUE(white.run(out));
    EXPECT_TRUE(out.value);
    EXPECT_TRUE(out.contours.empty());
    ASSERT_TRUE(black.run(out));
    EXPECT_FALSE(out.value);
    EXPECT_TRUE(out.contours.empty());

    // A critical image smaller than the grown window: false, out untouched.
    Scene clipped(blocks(cv::Size(80, 80), {cv::Rect(25, 25, 5, 5)}), rect);
    clipped.critical = cv::Mat(40, 40, CV_8UC1, cv::Scalar(0));
    ContourSet kept;
    kept.value = true;
    kept.contours.resize(2);
    EXPECT_FALSE(clipped.run(kept));
    EXPECT_TRUE(kept.value);
    EXPECT_EQ(kept.contours.size(), 2u);
}

TEST(Contourization, NormalIndexBisectsTheTurnOntoAnAxisStep) {
    struct Case {
        int a, b, normal;
        const char* why;
    };
    const Case cases[] = {
        {3, 7, 5, "from down to up through right: right"},
        {7, 3, 1, "from up to down through left: left"},
        {1, 5, 3, "from left to right through down: down"},
        {0, 4, 3, "from up-left to down-right: down (rounded up to the axis)"},
        {2, 2, 3, "no turn: next axis step"},
    };
    for (const Case& c : cases) EXPECT_EQ(Contourization::normalIndex(c.a, c.b), c.normal) << c.why;
    const Contourization z{Contourization::Params()};
    EXPECT_EQ(z.directionIndex({1, 0}), 5);
    EXPECT_EQ(z.directionIndex({0, -1}), 7);
    EXPECT_EQ(z.directionIndex({2, 0}), 0);
}

TEST(Contourization, WholeImageAndRawContours) {
    // A block in the middle and one on the image's left edge over 6 rows.
    const cv::Mat gray = blocks(cv::Size(60, 50), {cv::Rect(20, 20, 10, 8), cv::Rect(0, 5, 5, 6)});
    const cv::Mat thresh(gray.size(), CV_8UC1, cv::Scalar(120));
    const Contourization c{Contourization::Params()};
    ContourSet out;
    EXPECT_TRUE(c.contourizeImage(gray, thresh, out));
    EXPECT_FALSE(out.value);
    ASSERT_EQ(out.contours.size(), 2u);
    int closed = 0;
    for (const ContourItem& item : out.contours) {
        if (item.points.front() == item.points.back()) {
            ++closed;
            // Image coordinates: the inner block's left edge refines half way
            // to the laminate pixel beside it, (200 - 120) / (200 - 40).
            const auto left = std::min_element(item.points.begin(), item.points.end(),
                                               [](cv::Point2f a, cv::Point2f b) { return a.x < b.x; });
            EXPECT_NEAR(left->x, 19.5f, 1e-4f);
        } else {
            EXPECT_EQ(item.points.front().x, 0.f);
            EXPECT_EQ(item.points.back().x, 0.f);
        }
    }
    EXPECT_EQ(closed, 1);

    const cv::Mat white(40, 40, CV_8UC1, cv::Scalar(200));
    EXPECT_TRUE(c.contourizeImage(white, cv::Mat(white.size(), CV_8UC1, cv::Scalar(120)), out));
    EXPECT_TRUE(out.value);
    EXPECT_TRUE(out.contours.empty());

    // The raw boundaries, unrefined, in online coordinates.
    const Scene s(blocks(cv::Size(80, 80), {cv::Rect(25, 25, 5, 5)}), cv::Rect2f(20, 20, 20, 20));
    ContourSet raw;
    ASSERT_TRUE(c.extractWindowContours(s.window, s.gray, s.binary, s.thresh, s.critical, out, raw, true));
    ASSERT_EQ(raw.contours.size(), 1u);
    EXPECT_EQ(raw.contours[0].id, 0);
    EXPECT_EQ(raw.contours[0].points.size(), 16u);  // the 5 x 5 block's boundary pixels
    for (const cv::Point2f& p : raw.contours[0].points) {
        EXPECT_TRUE(p.x == 25 || p.x == 29 || p.y == 25 || p.y == 29) << p;
    }
}

TEST(Contourization, RemoveSpikesCollapsesBackAndForthSteps) {
    struct Case {
        std::vector<cv::Point> in, out;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}},
        {{{0, 0}, {1, 0}, {0, 0}}, {{0, 0}}},
        {{{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}}, {{0, 0}, {0, 1}}},
        {{{5, 5}, {0, 0}, {1, 1}, {0, 0}, {1, 0}}, {{5, 5}, {0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<cv::Point>> contours = {c.in};
        Contourization::removeSpikes(contours);
        EXPECT_EQ(contours[0], c.out);
    }
}

TEST(Contourization, RefineToCELsReadsTheFarSideFromTheLaminateAround) {
    // Copper 200 with a one-pixel rim (the blur) on laminate, level 120. The
    // map's far side is the laminate, the gray image's the rim pixel. A far
    // side at or above the level is never crossed before the neighbour's
    // centre: the point stops there, one pixel from the edge pixel, not
    // beyond it.
    struct Case {
        int rim, laminate;
        float mapX, plainX;  // where the left edge (pixels at x = 20) is refined to
        const char* why;
    };
    const Case cases[] = {
        {120, 40, 19.5f, 19.0f, "(200 - 120) / (200 - 40) of the way to the laminate; the rim is at the level"},
        {150, 40, 19.5f, 19.0f, "a rim above the level: (200 - 120) / (200 - 150) would be 1.6 px out"},
        {150, 160, 19.0f, 19.0f, "laminate above the level too: 2 px out unbounded"},
    };
    const cv::Rect copper(20, 20, 10, 8);
    cv::Mat mask(60, 60, CV_8UC1, cv::Scalar(0));
    mask(copper).setTo(255);
    std::vector<std::vector<cv::Point>> found;
    cv::findContours(mask, found, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(found.size(), 1u);
    PoolVector<PoolVector<cv::Point>> pieces(2);
    pieces[1].assign(found[0].begin(), found[0].end());
    pieces[1].push_back(found[0].front());  // closed, as the border cut gives it
    const PoolVector<int> conductors = {3, 7};
    const cv::Mat thresh(mask.size(), CV_8UC1, cv::Scalar(120));
    const Contourization c{Contourization::Params()};

    // A failed assertion stops only its row.
    const auto check = [&](const Case& k) {
        cv::Mat gray(mask.size(), CV_8UC1, cv::Scalar(k.laminate));
        gray(cv::Rect(19, 19, 12, 10)).setTo(k.rim);
        gray(copper).setTo(200);
        CELs<ClassPageThreadPool> cels;
        c.refineToCELs(pieces, conductors, cels, gray, thresh, mask);
        ContourSet plain;
        c.refineCutContours(pieces, conductors, plain, gray, thresh);

        ASSERT_EQ(cels.size(), 1u);  // the empty piece is left out
        EXPECT_EQ(cels[0].id, 0);
        EXPECT_EQ(cels[0].sourceId, 7);
        ASSERT_EQ(plain.contours.size(), 2u);
        ASSERT_EQ(cels[0].points.size(), plain.contours[1].points.size());
        ASSERT_EQ(cels[0].points.size(), pieces[1].size());
        int leftEdge = 0;
        for (size_t i = 0; i < pieces[1].size(); ++i) {
            const cv::Point p = pieces[1][i];
            if (p.x != 20 || p.y <= 20 || p.y >= 27) continue;
            EXPECT_NEAR(cels[0].points[i].pos.x, k.mapX, 1e-4f) << p;
            EXPECT_NEAR(plain.contours[1].points[i].x, k.plainX, 1e-4f) << p;
            EXPECT_EQ(cels[0].points[i].dir, cv::Point2f(0, 0));
            ++leftEdge;
        }
        EXPECT_EQ(leftEdge, 6);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        check(k);
    }
}
