/*
 * Checks the images that Visualization draws for micro registration, drill windows, reference
 * contours and online windows, mostly by reading single pixels at places worked out by hand. The
 * tests build contours and windows with small helpers, call a show method and compare size, type
 * and pixels with fixed values. Outside the drill view, a point lands at (its place in the crop +
 * 0.5 + margin) x scale, so the expected coordinates must be worked out again when a margin or
 * scale changes. Colours are in blue, green, red order, and a view that cannot be drawn is
 * expected as an empty image.
 */
#include "tests/pipeline/visualization/VisualizationTestWindows.h"

#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/records/DrillWinInfo.h"
#include "pipeline/visualization/Visualization.h"
#include "tests/support/ExpectZAssert.h"

#include "platform/offlinedata/LearnWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

using Cels = CELs<ClassPageThreadPool>;

// Each inner list becomes a contour of its own. Points in one list are joined by segments when
// drawn, points in separate lists are not, so the grouping matters to the pixel checks.
Cels celsOf(const std::vector<std::vector<cv::Point2f>>& contours) {
    Cels set;
    for (const auto& c : contours) set.add(celOf(c));
    return set;
}

// The image must be CV_8UC3, because at() does not convert. cv::Point takes x first, whereas the
// one-channel checks below call at() with the row first.
cv::Vec3b bgr(const cv::Mat& img, cv::Point p) { return img.at<cv::Vec3b>(p); }

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// ---- micro registration -------------------------------------------------

TEST(VisualizationMicroRegistration, CanvasCoversTheWindowAndMarginOrIsRefused) {
    // The side is (282 + 2 x margin) x scale in whole pixels: margin 36 and scale 16 give 354 x 16
    // = 5664, margin 10 and scale 1.25 give 302 x 1.25 = 377.5.
    struct Case {
        float margin, scale;
        int side;  // 0: refused, empty image
    } cases[] = {
        {36.f, 16.f, 5664}, {36.f, 1.f, 354}, {0.f, 0.5f, 141}, {10.f, 1.25f, 378},  // 377.5 -> 378
        {36.f, 46.f, 16284},                                                            // just below the bound
        {36.f, 47.f, 0},                                                                // 16638 is refused
        {36.f, 100.f, 0}, {36.f, 0.f, 0}, {36.f, -2.f, 0}, {36.f, kNaN, 0}, {36.f, kInf, 0},
    };
    for (const Case& c : cases) {
        Visualization v;
        v.margin = c.margin;
        const cv::Mat show = v.showMicroRegistration(Cels(), Cels(), {}, {}, c.scale);
        if (c.side == 0) {
            EXPECT_TRUE(show.empty()) << "scale " << c.scale;
            continue;
        }
        EXPECT_EQ(show.type(), CV_8UC3);
        EXPECT_EQ(show.size(), cv::Size(c.side, c.side)) << "scale " << c.scale;
        // countNonZero accepts one channel only, so reshape lays the three channels side by side.
        // With no contours and no pairs the canvas must stay black.
        EXPECT_EQ(cv::countNonZero(show.reshape(1)), 0);
    }
}

// With margin 36 and scale 16, (0, 0) lands at 36.5 x 16 = 584, x = 4 at 648 and x = 10 at 744.
// Pixel 616 is half way between the first two, where the segment shows at half the brightness of
// the dots.
TEST(VisualizationMicroRegistration, FirstSecondAndPairsInTheirColours) {
    Visualization v;
    const Cels first = celsOf({{{0, 0}, {4, 0}}});
    const Cels second = celsOf({{{10, 0}}});
    const cv::Mat show = v.showMicroRegistration(first, second, {{0, 20}}, {{10, 20}}, 16.f);
    // A wrong size ends the test here, before any pixel is read outside the canvas.
    ASSERT_EQ(show.size(), cv::Size(5664, 5664));
    EXPECT_EQ(bgr(show, {584, 584}), cv::Vec3b(0, 255, 255));  // (0, 0) of first
    EXPECT_EQ(bgr(show, {616, 584}), cv::Vec3b(0, 128, 128));  // on its segment to (4, 0)
    EXPECT_EQ(bgr(show, {744, 584}), cv::Vec3b(255, 255, 0));  // (10, 0) of second
    EXPECT_EQ(bgr(show, {664, 904}), cv::Vec3b(0, 128, 255));  // the pair's line at y = 20
}

TEST(VisualizationMicroRegistration, FromLongerThanToDrawsOnlyThePairsThatExist) {
    Visualization v;
    v.margin = 0.f;
    // Only (10, 10) has a partner. Lines from the other two points would lie on or start from rows
    // 101 and 181 and raise the count below, which allows just x = 10.5 x 2 = 21 to 30.5 x 2 = 61.
    const cv::Mat show = v.showMicroRegistration(Cels(), Cels(), {{10, 10}, {10, 50}, {10, 90}}, {{30, 10}}, 2.f);
    ASSERT_FALSE(show.empty());
    EXPECT_EQ(bgr(show, {41, 21}), cv::Vec3b(0, 128, 255));
    EXPECT_EQ(countColor(show, cv::Scalar(0, 128, 255)), 41);  // one row from x 21 to 61
}

// ---- drill window -------------------------------------------------------

TEST(VisualizationDrillWindow, CanvasAroundTheThirdAndFourthSets) {
    // This view uses 8 pixels per unit and a border of 128. The points span 20 by 10 units, so the
    // canvas has 20 x 8 + 256 = 416 columns and 10 x 8 + 256 = 336 rows. A point lands at (p -
    // smallest) x 8 + 128: (10, 5) at column and row 128, (30, 15) at column 288, row 208.
    Visualization v;
    DrillWinInfo d;
    d.thirdCels = celsOf({{{10, 5}, {30, 5}}});
    // The third set alone has no height; this point stretches the area down to y = 15.
    d.fourthCels = celsOf({{{30, 15}}});
    const cv::Mat show = v.showDrillWindow(d);
    ASSERT_EQ(show.type(), CV_8UC1);
    EXPECT_EQ(show.rows, 336);
    EXPECT_EQ(show.cols, 416);
    // (10, 5): its dot, whose centre the segment to the next point crosses.
    EXPECT_EQ(show.at<uchar>(128, 126), 255);
    EXPECT_EQ(show.at<uchar>(128, 128), 204);
    EXPECT_EQ(show.at<uchar>(128, 208), 204);  // on the segment: 0.8 x 255
    EXPECT_EQ(show.at<uchar>(208, 288), 200);  // (30, 15) of the fourth set
}

// Later sets draw over earlier ones: fourth, third, first, second.
TEST(VisualizationDrillWindow, SetsDrawInTheirGrayInOrder) {
    // The flags put the same point (10, 5) into further sets. With both first and second present,
    // 128 instead of 100 shows that the second is drawn last.
    struct Case {
        bool inFirst, inSecond, inFourth;
        uchar gray;
    } cases[] = {{false, false, false, 255}, {true, false, false, 100}, {false, true, false, 128},
                 {true, true, false, 128},   {false, false, true, 255}};
    for (const Case& c : cases) {
        DrillWinInfo d;
        // Two contours of one point each, so no segment crosses the dot and its full 255 can be
        // read at the centre.
        d.thirdCels = celsOf({{{10, 5}}, {{30, 15}}});
        if (c.inFirst) d.firstCels = celsOf({{{10, 5}}});
        if (c.inSecond) d.secondCels = celsOf({{{10, 5}}});
        // The fourth set alone would leave 200 here; the expected 255 shows that the third set
        // covers it.
        if (c.inFourth) d.fourthCels = celsOf({{{10, 5}}});
        const cv::Mat show = Visualization().showDrillWindow(d);
        ASSERT_FALSE(show.empty());
        EXPECT_EQ(show.at<uchar>(128, 128), c.gray);
    }
}

TEST(VisualizationDrillWindow, NoAreaOrTooLargeAnAreaGivesAnEmptyImage) {
    Visualization v;
    EXPECT_TRUE(v.showDrillWindow(DrillWinInfo()).empty());
    DrillWinInfo onlyFirst;
    // The first set does not count towards the area, and a contour without points adds nothing, so
    // there is nothing to span a canvas.
    onlyFirst.firstCels = celsOf({{{1, 1}, {5, 5}}});
    onlyFirst.thirdCels.add(CEL());  // a contour without points
    EXPECT_TRUE(v.showDrillWindow(onlyFirst).empty());
    DrillWinInfo wide;
    wide.thirdCels = celsOf({{{0, 0}, {3000, 0}}});  // 24256 columns
    EXPECT_TRUE(v.showDrillWindow(wide).empty());
    // A coordinate that is not a number takes no part in the area.
    DrillWinInfo broken;
    // Only the x is unusable. The y of 4 still counts and gives 4 x 8 + 256 = 288 rows, while the
    // width stays at the bare border of 256.
    broken.thirdCels = celsOf({{{0, 0}, {kNaN, 4}}});
    EXPECT_EQ(v.showDrillWindow(broken).size(), cv::Size(256, 288));
    // A single point still has an area: the 16-pixel board around it.
    DrillWinInfo single;
    single.fourthCels = celsOf({{{7, 7}}});
    EXPECT_EQ(v.showDrillWindow(single).size(), cv::Size(256, 256));
}

// ---- reference contours -------------------------------------------------

TEST(VisualizationRefCels, DimmedWindowWithMarginAndContours) {
    Visualization v;
    cv::Mat image(80, 100, CV_8UC1, cv::Scalar(200));
    const cv::Mat before = image.clone();
    OnlineWinInfo w;
    // The crop takes whole pixels, from the floor of the near edge to the ceiling of the far edge:
    // 10.5 + 30 = 40.5 ends at 41, which leaves 41 - 10 = 31 columns.
    w.trans = shiftedWindow(cv::Rect2f(10.5f, 20.25f, 30, 20), {0, 0});
    w.refCels = celsOf({{{0, 0}, {10, 0}}});
    const cv::Mat show = v.showRefCels(image, w, 2.f);
    // Pixels 10..40 by 20..40 of the image, a 36-pixel border, doubled.
    EXPECT_EQ(show.size(), cv::Size((31 + 72) * 2, (21 + 72) * 2));
    EXPECT_EQ(show.type(), CV_8UC1);
    // The margin is a black border added around the crop here, not more of the image as in the
    // online window.
    EXPECT_EQ(show.at<uchar>(0, 0), 0);
    EXPECT_EQ(show.at<uchar>(72, 72 + 50), 60);  // 200 x 0.3, below the contour
    // (0, 0) plus the sub-pixel origin (0.5, 0.25): ((0.5 + 0.5 + 36) x 2, (0.25 + 0.5 + 36) x 2).
    EXPECT_EQ(show.at<uchar>(74, 74), 255);
    // (10 + 0.5 + 0.5 + 36) x 2 = 94, on the same row as the first point.
    EXPECT_EQ(show.at<uchar>(74, 94), 255);  // (10, 0)
    // The dimming must not reach the caller's image.
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
}

TEST(VisualizationRefCels, ClipsToTheImage) {
    Visualization v;
    cv::Mat image(50, 60, CV_8UC1, cv::Scalar(100));
    // Only the crop shrinks at the image edge; the added border stays 36 on each side. In the
    // first case x runs from 0 to the ceiling of 14.5, so 15 columns remain.
    struct Case {
        cv::Rect2f ref;
        cv::Size size;  // empty: no image
    } cases[] = {
        {{-5.5f, -3, 20, 10}, {(15 + 72) * 2, (7 + 72) * 2}},   // past the top-left corner
        {{50, 45, 20, 20}, {(10 + 72) * 2, (5 + 72) * 2}},      // past the bottom-right corner
        {{70, 10, 10, 10}, {}},                                  // right of the image
        {{-30, -30, 10, 10}, {}},                                // above and left of it
    };
    for (const Case& c : cases) {
        OnlineWinInfo w;
        w.trans = shiftedWindow(c.ref, {0, 0});
        w.refCels = celsOf({{{0, 0}, {5, 5}}});
        const cv::Mat show = v.showRefCels(image, w, 2.f);
        // An empty image has size 0 x 0, which equals a default cv::Size, so drawn and refused
        // cases share this check.
        EXPECT_EQ(show.size(), c.size) << c.ref;
    }
    OnlineWinInfo w;
    w.trans = shiftedWindow(cv::Rect2f(0, 0, 40, 40), {0, 0});
    // (40 + 72) x 200 = 22400 pixels a side is too large a canvas.
    EXPECT_TRUE(v.showRefCels(image, w, 200.f).empty());
    EXPECT_TRUE(v.showRefCels(image, w, 0.f).empty());
}

// ---- online window ------------------------------------------------------

namespace {

// A window at ref (50, 60) of size 40 x 30, online 5 right and 7 down.
OnlineWinInfo onlineWindow(cv::Rect2f ref = cv::Rect2f(50, 60, 40, 30), cv::Point2f shift = {5, 7}) {
    OnlineWinInfo w;
    w.trans = shiftedWindow(ref, shift);
    // Points are relative to the window's corner, not to the image, so the same contours fit
    // wherever the window is placed.
    w.refCels = celsOf({{{2, 2}, {20, 2}, {20, 20}}});
    w.onlineCels = celsOf({{{4, 10}, {4, 24}}});
    return w;
}

// Neighbouring pixels differ, so a crop that is off by one pixel shows up. The three channels of a
// gray pixel are equal, so the ramp cannot be taken for one of the coloured marks.
cv::Mat grayRamp(int rows, int cols) {
    cv::Mat img(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) img.at<uchar>(y, x) = static_cast<uchar>((x * 7 + y * 3) % 200);
    return img;
}

}  // namespace

TEST(VisualizationOnlineWindow, GrownWindowOfTheImageWithContoursOnTheirPixels) {
    Visualization v;
    cv::Mat image = grayRamp(200, 200);
    OnlineWinInfo w = onlineWindow();
    const cv::Mat show = v.showOnlineWindow(w, image, 2.f);
    // Online (55, 67) 40 x 30 grown by 36: (19, 31) 112 x 102.
    ASSERT_EQ(show.size(), cv::Size(224, 204));
    ASSERT_EQ(show.type(), CV_8UC3);
    // The crop's first pixel is column 55 - 36 = 19, row 67 - 36 = 31. The gray value must come
    // back unchanged in all three channels.
    const uchar g = image.at<uchar>(31, 19);
    EXPECT_EQ(bgr(show, {0, 0}), cv::Vec3b(g, g, g));
    // Reference point (2, 2) is online (2, 2) from the window's corner: ((2 + 0.5 + 36) x 2).
    EXPECT_EQ(bgr(show, {77, 77}), cv::Vec3b(0, 255, 255));
    // The segment runs from x = 77 to (20 + 0.5 + 36) x 2 = 113.
    EXPECT_EQ(bgr(show, {97, 77}), cv::Vec3b(0, 128, 128));   // on its first segment
    EXPECT_EQ(bgr(show, {81, 93}), cv::Vec3b(255, 255, 0));   // online (4, 10)
    EXPECT_EQ(bgr(show, {81, 101}), cv::Vec3b(255, 0, 0));    // on the online segment
}

// A window at the edge shows the part inside the image, drawn exactly as the
// same window shows on the image padded so that nothing is cut.
TEST(VisualizationOnlineWindow, WindowAtTheImageEdgeIsClipped) {
    // Must exceed the furthest reach of a grown window past the image: the left case reaches 20.25
    // + 36 = 56.25 pixels out, the bottom-right one 160 + 40 + 36 - 180 = 56.
    const int pad = 60;
    const float scale = 2.f;
    cv::Mat image = grayRamp(160, 180);
    cv::Mat padded;
    cv::copyMakeBorder(image, padded, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
    const struct Case {
        const char* name;
        cv::Rect2f ref;
    } cases[] = {
        {"left", {-20.25f, 60, 40, 30}}, {"top", {60, -10.5f, 40, 30}},       {"right", {150, 60, 40, 30}},
        {"bottom", {60, 140, 40, 30}},   {"top-left", {-15, -12.75f, 40, 30}}, {"bottom-right", {160, 140, 40, 30}},
    };
    for (const Case& c : cases) {
        Visualization v;
        OnlineWinInfo w = onlineWindow(c.ref, {0, 0});
        // Contours inside the part of the window that lies in the image.
        const cv::Rect2f seen = w.trans.onlineRect & cv::Rect2f(0, 0, image.cols, image.rows);
        // The middle of the visible part, relative to the window's corner. In the left case x is
        // visible from 0 to 19.75, so it is 9.875 + 20.25 = 30.125.
        const cv::Point2f local = (seen.tl() + seen.br()) / 2 - c.ref.tl();
        w.refCels = celsOf({{local, local + cv::Point2f(3, 2)}});
        w.onlineCels = celsOf({{local + cv::Point2f(-3, 4)}});
        // Moving the window by whole pixels keeps its sub-pixel fraction, without which the two
        // drawings could not match exactly.
        OnlineWinInfo whole = onlineWindow(c.ref + cv::Point2f(pad, pad), {0, 0});
        whole.refCels = w.refCels;
        whole.onlineCels = w.onlineCels;
        const cv::Mat clipped = v.showOnlineWindow(w, image, scale);
        const cv::Mat full = v.showOnlineWindow(whole, padded, scale);
        ASSERT_FALSE(clipped.empty()) << c.name;
        // Where the clipped crop starts inside the unclipped one.
        const cv::Rect2f grown(w.trans.onlineRect.x - v.margin, w.trans.onlineRect.y - v.margin, 0, 0);
        // In the left case -20.25 - 36 = -56.25 has the floor -57, so 57 columns are missing. A
        // window that starts inside the image gives a negative number here, and max turns it into
        // 0.
        const int cutX = std::max(0, -static_cast<int>(std::floor(grown.x)));
        const int cutY = std::max(0, -static_cast<int>(std::floor(grown.y)));
        // The factor 2 has to stay equal to scale, because the cut is counted in image pixels and
        // the canvas is enlarged.
        const cv::Rect inFull(cutX * 2, cutY * 2, clipped.cols, clipped.rows);
        // Taking a region that leaves the canvas would throw, so this is checked before
        // full(inFull).
        ASSERT_TRUE((inFull & cv::Rect(0, 0, full.cols, full.rows)) == inFull) << c.name;
        EXPECT_EQ(cv::norm(clipped, full(inFull), cv::NORM_INF), 0.0) << c.name;
        // Two crops without any contour would also be equal; this makes sure that the reference
        // contour is in the picture.
        EXPECT_GT(countColor(clipped, cv::Scalar(0, 255, 255)), 0) << c.name;
    }
}

TEST(VisualizationOnlineWindow, OutsideTheImageOrTooLargeGivesAnEmptyImage) {
    Visualization v;
    cv::Mat image = grayRamp(100, 100);
    // Even grown by 36 the window starts at 264, beyond the 100 pixels of the image.
    OnlineWinInfo far = onlineWindow(cv::Rect2f(300, 300, 40, 30), {0, 0});
    EXPECT_TRUE(v.showOnlineWindow(far, image, 2.f).empty());
    OnlineWinInfo w = onlineWindow(cv::Rect2f(10, 10, 40, 30), {0, 0});
    // The part inside the image is 86 x 76 pixels, which would become 34400 x 30400.
    EXPECT_TRUE(v.showOnlineWindow(w, image, 400.f).empty());
    EXPECT_TRUE(v.showOnlineWindow(w, image, -1.f).empty());
    cv::Mat none;
    EXPECT_TRUE(v.showOnlineWindow(w, none, 2.f).empty());
}

// A colour image counts as a caller's error and raises an assertion, whereas the empty image in
// the test above only gives an empty result.
TEST(VisualizationOnlineWindow, NeedsAOneChannelImage) {
    Visualization v;
    cv::Mat colour(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
    OnlineWinInfo w = onlineWindow(cv::Rect2f(10, 10, 40, 30), {0, 0});
    expectZAssert([&] { v.showOnlineWindow(w, colour, 2.f); }, "image.type() == CV_8UC1",
                  "Visualization::showOnlineWindow");
}

TEST(VisualizationOnlineWindow, ControlPointsAndTheirPairs) {
    Visualization v;
    v.margin = 0.f;
    cv::Mat image = cv::Mat::zeros(200, 200, CV_8UC1);
    OnlineWinInfo w = onlineWindow(cv::Rect2f(50, 50, 60, 60), {0, 0});
    w.refCels = celsOf({{{10, 10}, {40, 10}}});
    w.onlineCels = celsOf({{{10, 40}, {40, 40}}});
    // The key is a place on the reference contours, the value one on the online contours. This
    // entry joins (10, 10) to (10, 40).
    w.ctrlMaps.refToOnlineMap[CELsIndex(0, CELIndex(0, 0.f))] = CELsIndex(0, CELIndex(0, 0.f));
    w.ctrlMaps.refToOnlineMap[CELsIndex(0, CELIndex(1, 0.f))] = CELsIndex();  // no online partner
    const cv::Mat show = v.showOnlineWindow(w, image, 1.f);
    ASSERT_EQ(show.size(), cv::Size(60, 60));
    // Rings of radius 6 around (10, 10) and (41, 11) in red, around (11, 41) in green.
    EXPECT_EQ(bgr(show, {17, 11}), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(bgr(show, {47, 11}), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(bgr(show, {17, 41}), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(bgr(show, {11, 26}), cv::Vec3b(0, 128, 255));  // the pair's line
    // The contours run along rows 11 and 41, so column 41 is free between them and a line drawn
    // for this key would show.
    EXPECT_EQ(bgr(show, {41, 26}), cv::Vec3b(0, 0, 0));      // the unpaired key has none
}

TEST(VisualizationOnlineWindow, ThinPartsAsTriangles) {
    Visualization v;
    v.margin = 0.f;
    cv::Mat image = cv::Mat::zeros(100, 100, CV_8UC1);
    OnlineWinInfo w = onlineWindow(cv::Rect2f(0, 0, 80, 80), {0, 0});
    CEL cel = celOf({{10, 10}, {30, 10}, {30, 40}});
    FixedThinInfo thin;
    // The three indices name points 0, 1 and 2 of the contour. Two sides of the triangle coincide
    // with the contour's own segments, so the check reads the third side, half way at (21, 26).
    thin.begin = CELIndex(0, 0.f);
    thin.middle = CELIndex(1, 0.f);
    thin.end = CELIndex(2, 0.f);
    cel.fixedThinInfos.push_back(thin);
    // Drops the contour that onlineWindow put in, leaving the one with the thin part as the only
    // reference contour.
    w.refCels = Cels();
    w.refCels.add(cel);
    const cv::Mat show = v.showOnlineWindow(w, image, 1.f);
    EXPECT_EQ(bgr(show, {21, 26}), cv::Vec3b(255, 0, 32));   // on the closing side (11, 11)-(31, 41)
    EXPECT_EQ(bgr(show, {11, 14}), cv::Vec3b(255, 0, 128));  // ring of radius 3 at (10, 10)
}

namespace {

LearnFeature featureOf(int type, int subtype) {
    LearnFeature f;
    f.type = type;
    f.subtype = subtype;
    return f;
}

// The item keeps the pointer it is given, so the feature must outlive the item and any window that
// holds it.
FeatureItem itemOf(const LearnFeature* info, bool matched) {
    FeatureItem item;
    item.info = info;
    item.matched = matched;
    item.onlineCels.add(celOf({{10, 30}, {40, 30}}));
    return item;
}

// The image is black and nothing is enlarged, so every pixel that is not black was drawn.
cv::Mat showWith(OnlineWinInfo& w) {
    Visualization v;
    v.margin = 0.f;
    cv::Mat image = cv::Mat::zeros(200, 200, CV_8UC1);
    return v.showOnlineWindow(w, image, 1.f);
}

// Has no reference or online contours, which leaves the canvas to the feature items.
OnlineWinInfo bareWindow() {
    OnlineWinInfo w;
    w.trans = shiftedWindow(cv::Rect2f(20, 20, 80, 80), {0, 0});
    return w;
}

}  // namespace

// Feature contours in the colour of the type and subtype that selects them.
TEST(VisualizationOnlineWindow, FeatureContoursByTypeAndSubtype) {
    // Neither number decides alone: subtype 24 draws with type 160 but not with 40, and type 10
    // draws with subtype 8 but not with 4.
    struct Case {
        int type, subtype;
        cv::Scalar line;  // (0, 0, 0): nothing drawn
    } cases[] = {
        {120, 4, {100, 0, 100}}, {160, 16, {0, 100, 50}}, {40, 16, {0, 100, 50}}, {200, 4, {100, 50, 0}},
        {80, 4, {100, 50, 0}},   {10, 8, {100, 50, 0}},   {160, 24, {0, 50, 100}}, {160, 28, {0, 50, 100}},
        {40, 24, {0, 0, 0}},     {10, 4, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const LearnFeature info = featureOf(c.type, c.subtype);
        OnlineWinInfo w = bareWindow();
        w.featureItems.push_back(itemOf(&info, true));
        const cv::Mat show = showWith(w);
        // The contour (10, 30)-(40, 30) runs along canvas row 31.
        EXPECT_EQ(bgr(show, {25, 31}), cv::Vec3b(c.line[0], c.line[1], c.line[2]))
            << c.type << "/" << c.subtype;
    }
}

TEST(VisualizationOnlineWindow, UnmatchedOrUnknownFeaturesDrawNothing) {
    const LearnFeature line = featureOf(120, 4);
    OnlineWinInfo w = bareWindow();
    const cv::Mat plain = showWith(w);
    w.featureItems.push_back(itemOf(&line, false));
    // An unmatched item must hide its measures as well as its contour, so it gets a defect point
    // that would otherwise leave a ring.
    w.featureItems.back().work.lineMeasure.defectPoints.push_back({20, 20});
    // This one is matched but has no feature to take a type from.
    w.featureItems.push_back(itemOf(nullptr, true));
    EXPECT_EQ(cv::norm(showWith(w), plain, cv::NORM_INF), 0.0);
}

TEST(VisualizationOnlineWindow, LineMeasures) {
    const LearnFeature info = featureOf(120, 4);
    OnlineWinInfo w = bareWindow();
    FeatureItem item = itemOf(&info, true);
    // Each edge is drawn between its own two points: (25, 6) lies on edge0 and (25, 16) on edge1.
    item.work.lineMeasure.edge0 = {{10, 5}, {40, 5}};
    item.work.lineMeasure.edge1 = {{10, 15}, {40, 15}};
    item.work.lineMeasure.defectPoints = {{60, 60}};
    w.featureItems.push_back(item);
    const cv::Mat show = showWith(w);
    // Without a margin, integer source points land one pixel right and down.
    EXPECT_EQ(bgr(show, {25, 6}), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(bgr(show, {25, 16}), cv::Vec3b(100, 150, 100));
    EXPECT_EQ(bgr(show, {61, 63}), cv::Vec3b(100, 0, 200));  // ring of radius 2 around (60, 60)
    // Edges of unequal length draw no edge pairs.
    w.featureItems[0].work.lineMeasure.edge1.push_back({50, 50});
    const cv::Mat uneven = showWith(w);
    // edge0 still has both its points, so the missing gray shows that unequal counts suppress it
    // too.
    EXPECT_EQ(countColor(uneven, cv::Scalar(100, 100, 100)), 0);
}

TEST(VisualizationOnlineWindow, CirclePadFit) {
    const LearnFeature info = featureOf(160, 16);
    // A radius of 0 or below draws no circle, but the pairs, the third mate and the centre must
    // appear all the same.
    for (const float radius : {0.f, -1.f, 20.f}) {
        OnlineWinInfo w = bareWindow();
        FeatureItem item = itemOf(&info, true);
        // Removes the contour from itemOf so that only the fit is drawn.
        item.onlineCels = Cels();
        MatchRecord& m = item.work.match;
        m.center = {40, 40};
        m.radius = radius;
        m.affine = cv::Matx23d(1, 0, 0, 0, 1, 0);
        // Points and mates pair up by index: (10, 10) with (10, 40), and (10, 70) with (70, 70).
        m.points = {{10, 10}, {10, 70}};
        m.mates = {{10, 40}, {70, 70}, {40, 12}};  // one more mate than points
        m.flags = {1};                             // and fewer flags
        w.featureItems.push_back(item);
        const cv::Mat show = showWith(w);
        EXPECT_EQ(bgr(show, {11, 25}), cv::Vec3b(100, 150, 100)) << radius;  // flagged pair
        // A pair beyond the end of flags is drawn as unflagged.
        EXPECT_EQ(bgr(show, {40, 71}), cv::Vec3b(100, 100, 100)) << radius;  // unflagged pair
        EXPECT_EQ(bgr(show, {42, 13}), cv::Vec3b(100, 0, 200)) << radius;    // ring of radius 1 at the third mate
        // The centre (40, 40) lands on (41, 41), and the ring passes two pixels above it.
        EXPECT_EQ(bgr(show, {41, 39}), cv::Vec3b(200, 200, 0)) << radius;    // centre ring
        // A circle of radius 20 is about 126 pixels long, so the later demand for more than 80
        // needs most of it to be there.
        const int ellipse = countColor(show, cv::Scalar(100, 100, 200));
        if (radius <= 0) {
            EXPECT_EQ(ellipse, 0) << radius;
            continue;
        }
        // The sampled circle runs round the fitted centre at the radius.
        EXPECT_GT(ellipse, 80);
        cv::Mat mask;
        cv::inRange(show, cv::Scalar(100, 100, 200), cv::Scalar(100, 100, 200), mask);
        std::vector<cv::Point> lit;
        cv::findNonZero(mask, lit);
        // Measured from (41, 41), where the centre lands on the canvas; the tolerance of 1.5
        // leaves room for rounding to pixels.
        for (const cv::Point& p : lit) EXPECT_NEAR(cv::norm(cv::Point2f(p) - cv::Point2f(41, 41)), 20.0, 1.5);
    }
}

TEST(VisualizationOnlineWindow, PolygonMeasuresAndDefectEnds) {
    const LearnFeature info = featureOf(200, 4);
    OnlineWinInfo w = bareWindow();
    FeatureItem item = itemOf(&info, true);
    item.work.measurePoints.measureFirst = {{10, 50}, {10, 60}};
    // Pairs go by index here too, so (10, 60) has no partner and row 61 must stay black.
    item.work.measurePoints.measureSecond = {{40, 50}};  // the second pair has no end
    item.work.measurePoints.defectFirst = {{50, 10}};
    item.work.measurePoints.defectLast = {{50, 40}, {70, 70}};
    w.featureItems.push_back(item);
    const cv::Mat show = showWith(w);
    EXPECT_EQ(bgr(show, {25, 51}), cv::Vec3b(100, 150, 100));
    EXPECT_EQ(bgr(show, {25, 61}), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(bgr(show, {51, 25}), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(bgr(show, {51, 8}), cv::Vec3b(100, 100, 255));  // ring of radius 3 at the first end
    // A ring of radius 3 around (71, 71) would pass through this pixel.
    EXPECT_EQ(bgr(show, {71, 68}), cv::Vec3b(0, 0, 0));       // the unpaired end is not drawn
}
