/*
 * Feeds hand-made results to showResult and checks single pixels and colour counts in the picture.
 * Nearly all tests use a black 300 x 300 image, and those that need a placed window use one whose
 * local points land at a known offset, so each expected pixel can be worked out by hand. Each test
 * fills only the records it is about, draws once per image and then looks for the mark ring, the
 * outline, the id text or the defect's own points. Colours are in OpenCV's blue, green, red order.
 */
#include "tests/pipeline/visualization/VisualizationTestWindows.h"

#include "pipeline/records/OrvalisResult.h"
#include "pipeline/visualization/Visualization.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

// Window-local reference points land 110 right and 120 down of themselves:
// the window's reference rectangle starts at (100, 100), online is 10 right
// and 20 down of reference.
WindowTransInfo resultWindow(int matchPass = 1) {
    // Online the window covers x 110 to 170 and y 120 to 160, with its centre at (140, 140).
    WindowTransInfo w = shiftedWindow(cv::Rect2f(100, 100, 60, 40), cv::Point2f(10, 20));
    w.id = 7;
    w.matchPass = matchPass;
    return w;
}

cv::Mat blank() { return cv::Mat::zeros(300, 300, CV_8UC3); }

cv::Vec3b bgr(const cv::Mat& img, cv::Point p) { return img.at<cv::Vec3b>(p); }

cv::Vec3b vec(const cv::Scalar& s) {
    // Rounds and clamps each channel as OpenCV does when it draws with a Scalar, so a fractional
    // colour such as (105.7, 161.7, 178.5) can be compared with stored bytes. The fourth channel
    // is dropped.
    return cv::Vec3b(cv::saturate_cast<uchar>(s[0]), cv::saturate_cast<uchar>(s[1]), cv::saturate_cast<uchar>(s[2]));
}

const cv::Vec3b kMark(0, 0, 255);

template <class Defect>
Defect defectOf(int code, cv::Point2f markCenter = {250, 250}) {
    // The default mark centre keeps the ring, which spans 220 to 280 both ways, inside the blank
    // image and clear of the window.
    Defect d;
    d.type = code;
    d.markCenter = markCenter;
    return d;
}

}  // namespace

TEST(VisualizationResult, EmptyResultLeavesTheImageUnchanged) {
    Visualization v;
    // Three different channel values, so a swap of channels would show up as well as a drawn
    // pixel.
    cv::Mat image(100, 120, CV_8UC3, cv::Scalar(7, 8, 9));
    const cv::Mat before = image.clone();
    v.showResult(OrvalisResult(), image);
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
}

TEST(VisualizationResult, DrawsIntoTheCallersPixels) {
    Visualization v;
    cv::Mat image = blank();
    // If showResult gave the image a new buffer, this pointer would no longer match and other
    // headers on the old pixels would miss the drawing.
    const uchar* pixels = image.data;
    OrvalisResult r;
    r.boardDefects.defects.push_back(defectOf<BoardDefect>(19, {150, 150}));
    v.showResult(r, image);
    EXPECT_EQ(image.data, pixels);
    EXPECT_EQ(bgr(image, {180, 150}), kMark);  // the ring of radius 30
    // The centre stays black because the mark is a hollow ring and this defect has no points.
    EXPECT_EQ(bgr(image, {150, 150}), cv::Vec3b(0, 0, 0));
}

// Outline colour and thickness by the micro-registration pass.
TEST(VisualizationResult, WindowOutlineByMatchPass) {
    // Passes 1 and 2 have colours of their own; 0 and 3, the values on either side, both get the
    // blue outline of thickness 1.
    struct Case {
        int pass;
        cv::Vec3b color;
        int thickness;
    } cases[] = {{1, {0, 255, 0}, 1}, {2, {255, 255, 0}, 2}, {0, {255, 0, 0}, 1}, {3, {255, 0, 0}, 1}};
    for (const Case& c : cases) {
        Visualization v;
        cv::Mat image = blank();
        OrvalisResult r;
        r.windows.resize(1);
        r.windows[0].window = resultWindow(c.pass);
        v.showResult(r, image);
        // The bottom side runs along row 160 from x 110 to 170.
        int lit = 0;
        // Cuts across the bottom side at one column and counts the rows in the outline colour.
        // Thickness 2 is only checked as at least two, since OpenCV may light more rows than asked
        // for.
        for (int y = 155; y <= 165; ++y) lit += bgr(image, {140, y}) == c.color;
        EXPECT_EQ(bgr(image, {140, 160}), c.color) << "pass " << c.pass;
        EXPECT_EQ(bgr(image, {110, 140}), c.color) << "pass " << c.pass;  // left side
        if (c.thickness == 1)
            EXPECT_EQ(lit, 1) << "pass " << c.pass;
        else
            EXPECT_GE(lit, 2) << "pass " << c.pass;
    }
}

TEST(VisualizationResult, WindowIdAboveItsOnlineCorner) {
    Visualization v;
    cv::Mat image = blank();
    OrvalisResult r;
    r.windows.resize(1);
    // Pass 1 outlines in green, so the blue counted below can only be the id. Passes 0 and 3
    // outline in the same blue as the text.
    r.windows[0].window = resultWindow(1);
    v.showResult(r, image);
    const cv::Scalar textColor(255, 0, 0);
    // The text's bottom-left corner is (110, 120).
    EXPECT_GT(countColor(image(cv::Rect(110, 95, 40, 26)), textColor), 10);
    // Together with the next check this covers rows 0 to 94 and 122 onwards, across the full
    // width; row 121 belongs to neither.
    EXPECT_EQ(countColor(image(cv::Rect(0, 0, 300, 95)), textColor), 0);
    EXPECT_EQ(countColor(image(cv::Rect(0, 122, 300, 178)), textColor), 0);
}

TEST(VisualizationResult, TargetPointsWithAZeroCoordinateAreSkipped) {
    Visualization v;
    cv::Mat image = blank();
    OrvalisResult r;
    r.windows.resize(1);
    WindowTransInfo w = resultWindow(0);
    // Reference points: (120, 110) is window-local (20, 10) and lands at (130, 130).
    w.targetRefPoints[0] = {120, 110};
    // One zero coordinate is enough for a point to be skipped. If drawn, these two would land at
    // (10, 25) and (15, 20), and the target colour counted over the whole image would exceed the
    // count in the box around (130, 130).
    w.targetRefPoints[1] = {0, 5};
    w.targetRefPoints[2] = {5, 0};
    r.windows[0].window = w;
    v.showResult(r, image);
    const cv::Scalar target(100, 0, 0), spoke(0, 100, 100);
    // Taken straight below the centre because the spoke leaves towards the lower right and paints
    // over part of the disc.
    EXPECT_EQ(bgr(image, {130, 132}), vec(target));  // disc of radius 2
    // One disc and nothing else in its colour (the spoke crosses part of it).
    EXPECT_EQ(countColor(image(cv::Rect(127, 127, 7, 7)), target), countColor(image, target));
    // The spoke runs from the target to the window centre (140, 140).
    EXPECT_EQ(bgr(image, {135, 135}), vec(spoke));
    EXPECT_EQ(bgr(image, {15, 25}), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(bgr(image, {10, 20}), cv::Vec3b(0, 0, 0));
}

TEST(VisualizationResult, InvalidWindowDrawsOnlyItsDefects) {
    Visualization v;
    cv::Mat image = blank();
    OrvalisResult r;
    r.windows.resize(1);
    WindowTransInfo w = resultWindow(1);
    // Turns off the outline, the id and the target discs, but the window's placement is still used
    // to map its defects.
    w.valid = false;
    w.targetRefPoints[0] = {120, 110};
    r.windows[0].window = w;
    FeatureDefects f;
    LineDefect d = defectOf<LineDefect>(8);
    d.points = {{30, 20}};
    f.lineDefects.push_back(d);
    r.windows[0].featureDefects.push_back(f);
    v.showResult(r, image);
    // Green would be the outline, blue the id text and (100, 0, 0) the target disc.
    EXPECT_EQ(countColor(image, cv::Scalar(0, 255, 0)), 0);
    EXPECT_EQ(countColor(image, cv::Scalar(255, 0, 0)), 0);
    EXPECT_EQ(countColor(image, cv::Scalar(100, 0, 0)), 0);
    EXPECT_EQ(bgr(image, {140, 140}), cv::Vec3b(240, 0, 240));
    EXPECT_EQ(bgr(image, {280, 250}), kMark);
}

// Each record kind and code draws its mark and its points or contours in its
// colour. The defect's point is window-local (30, 20), at (140, 140) in the
// image; the mark stays at (250, 250).
TEST(VisualizationResult, DefectsByRecordAndCode) {
    const cv::Point2f local(30, 20);
    const cv::Point at(140, 140);
    using Fill = std::function<void(OrvalisResult&)>;
    // Returns a reference to the entry just added. It must be used before another entry is added,
    // which may move the vector's elements.
    auto feature = [](OrvalisResult& r) -> FeatureDefects& {
        r.windows[0].featureDefects.emplace_back();
        return r.windows[0].featureDefects.back();
    };
    auto pad = [&](int code, bool asPoints) -> Fill {
        // Captures by value, because code and asPoints are parameters of the outer lambda and are
        // gone by the time the table entry runs.
        return [=](OrvalisResult& r) {
            PadDefect d = defectOf<PadDefect>(code);
            // Only one of the two lists is filled, so a case shows which list its code reads: 13
            // given contours and 11 given points must leave the pixel black.
            if (asPoints) d.points = {local};
            else d.contours = {{local}};
            feature(r).padDefects.push_back(d);
        };
    };
    auto windowDefect = [&](int code) -> Fill {
        return [=](OrvalisResult& r) {
            WindowDefect d = defectOf<WindowDefect>(code);
            // The line runs from (130, 140) to (140, 140) in the image. Checks at 5 to the left
            // hit its middle and those at 10 to the left its start. The empty second contour must
            // be passed over without trouble.
            d.contours = {{local - cv::Point2f(10, 0), local}, {}};
            r.windows[0].windowDefects.push_back(d);
        };
    };
    // A black colour means that nothing may be drawn at that pixel.
    struct Case {
        const char* name;
        Fill fill;
        cv::Point pixel;
        cv::Scalar color;
    } cases[] = {
        {"line 6", [&](OrvalisResult& r) { LineDefect d = defectOf<LineDefect>(6); d.points = {local};
                                            feature(r).lineDefects.push_back(d); }, at, {240, 0, 240}},
        {"pad 11 contours", pad(11, false), at, {253, 0, 253}},
        {"pad 12 contours", pad(12, false), at, {253, 0, 253}},
        {"pad 10 contours", pad(10, false), at, {254, 0, 254}},
        {"pad 13 points", pad(13, true), at, {255, 0, 255}},
        {"pad 14 points", pad(14, true), at, {255, 0, 255}},
        {"pad 13 ignores contours", pad(13, false), at, {0, 0, 0}},
        {"pad 11 ignores points", pad(11, true), at, {0, 0, 0}},
        {"polygon 17", [&](OrvalisResult& r) { PolygonDefect d = defectOf<PolygonDefect>(17); d.points = {local};
                                                feature(r).polygonDefects.push_back(d); }, at, {255, 255, 0}},
        {"extra", [&](OrvalisResult& r) { FeatureExtraDefect d = defectOf<FeatureExtraDefect>(9); d.points = {local};
                                           feature(r).extraDefects.push_back(d); }, at, {220, 0, 220}},
        {"window point", [&](OrvalisResult& r) { WindowPointDefect d = defectOf<WindowPointDefect>(20);
                                                  // Checked two pixels below the point, so the dot has
                                                  // to reach at least that far.
                                                  d.refPoints = {local};
                                                  r.windows[0].windowPointDefects.push_back(d); },
         at + cv::Point(0, 2), {0, 128, 255}},
        {"window 1 polyline", windowDefect(1), at - cv::Point(5, 0), {0, 255, 0}},
        {"window 35 polyline", windowDefect(35), at - cv::Point(5, 0), {0, 255, 0}},
        {"window 3 polyline", windowDefect(3), at - cv::Point(5, 0), {0, 0, 255}},
        {"window 2 start", windowDefect(2), at - cv::Point(10, 0), {0, 255, 0}},
        {"window 7 nothing", windowDefect(7), at - cv::Point(5, 0), {0, 0, 0}},
        {"placed 15", [&](OrvalisResult& r) { PlacedDefectList l; l.window = resultWindow();
                                               // Placed lists carry a window of their own; it has
                                               // the same placement here, so the local point again
                                               // lands at (140, 140).
                                               PlacedDefect d = defectOf<PlacedDefect>(15); d.points = {local};
                                               l.defects.push_back(d); r.placedLists.push_back(l); },
         at, {128, 0, 255}},
        {"placed 16 only its mark", [&](OrvalisResult& r) { PlacedDefectList l; l.window = resultWindow();
                                                             // The point is filled in and still must not appear;
                                                             // only the ring is expected for this code.
                                                             PlacedDefect d = defectOf<PlacedDefect>(16);
                                                             d.points = {local}; l.defects.push_back(d);
                                                             r.placedLists.push_back(l); },
         at, {0, 0, 0}},
        {"contour placed contours", [&](OrvalisResult& r) { ContourPlacedDefectList l; l.window = resultWindow();
                                                             ContourPlacedDefect d = defectOf<ContourPlacedDefect>(1);
                                                             d.contours = {{local}}; l.defects.push_back(d);
                                                             r.contourPlacedLists.push_back(l); },
         at, {73, 216, 255}},
        {"contour placed points", [&](OrvalisResult& r) { ContourPlacedDefectList l; l.window = resultWindow();
                                                           // Same code as the case before, but given as points,
                                                           // which have a different colour from contours.
                                                           ContourPlacedDefect d = defectOf<ContourPlacedDefect>(1);
                                                           d.points = {local}; l.defects.push_back(d);
                                                           r.contourPlacedLists.push_back(l); },
         at, {105.7, 161.7, 178.5}},
        {"board, untransformed", [&](OrvalisResult& r) { BoardDefect d = defectOf<BoardDefect>(19); d.points = {local};
                                                          // Board defects belong to no window, so their points
                                                          // are already image pixels and (30, 20) stays where
                                                          // it is.
                                                          r.boardDefects.defects.push_back(d); },
         cv::Point(30, 20), {0, 255, 255}},
    };
    for (const Case& c : cases) {
        Visualization v;
        cv::Mat image = blank();
        OrvalisResult r;
        r.windows.resize(1);
        r.windows[0].window = resultWindow();
        // The green outline of pass 1 is also the colour expected for window defects 1, 2 and 35,
        // so it could pass for them.
        r.windows[0].window.valid = false;  // no outline in the way
        c.fill(r);
        v.showResult(r, image);
        EXPECT_EQ(bgr(image, c.pixel), vec(c.color)) << c.name;
        // Required in the black cases too, which shows that the defect was handled and only its
        // points or contours were left out.
        EXPECT_EQ(bgr(image, {280, 250}), kMark) << c.name;
    }
}

TEST(VisualizationResult, WindowDefectCodeThreeAddsItsPointDisc) {
    Visualization v;
    cv::Mat image = blank();
    OrvalisResult r;
    r.windows.resize(1);
    r.windows[0].window = resultWindow();
    WindowDefect d = defectOf<WindowDefect>(3);
    // With no contours given, only the disc is drawn at this place. Its radius is 2, so row 152 is
    // lit and row 153 is not.
    d.point = {50, 30};  // at (160, 150)
    r.windows[0].windowDefects.push_back(d);
    v.showResult(r, image);
    EXPECT_EQ(bgr(image, {160, 152}), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(bgr(image, {160, 153}), cv::Vec3b(0, 0, 0));
}

TEST(VisualizationResult, WindowDefectBoxOfAtLeastOnePixel) {
    for (const int code : {4, 42, 5}) {
        Visualization v;
        cv::Mat image = blank();
        OrvalisResult r;
        r.windows.resize(1);
        // The ring around (20, 20) ends at 50 and stays out of the area examined around the box.
        // The window needs no placement, since the box is in image pixels.
        WindowDefect d = defectOf<WindowDefect>(code, {20, 20});
        d.markBox = cv::Rect_<float>(200.2f, 99.8f, 0.f, 0.f);  // rounds to (200, 100)
        r.windows[0].windowDefects.push_back(d);
        v.showResult(r, image);
        // A 1 x 1 rectangle of thickness 2 lights the pixels around (200, 100), nothing farther.
        EXPECT_EQ(bgr(image, {200, 100}), cv::Vec3b(0, 0, 255)) << code;
        // Equal counts in the 20 x 20 area and the 7 x 7 box inside it mean no red lies outside x
        // 197 to 203 and y 97 to 103. The pixel check before it rules out both counts being zero.
        EXPECT_EQ(countColor(image(cv::Rect(190, 90, 20, 20)), cv::Scalar(0, 0, 255)),
                  countColor(image(cv::Rect(197, 97, 7, 7)), cv::Scalar(0, 0, 255)))
            << code;
    }
}

TEST(VisualizationResult, MarkAtTheImageBorderIsClipped) {
    Visualization v;
    cv::Mat image = blank();
    OrvalisResult r;
    // This ring spans x -27 to 33 and y 266 to 326, so its right and top pixels, (33, 296) and (3,
    // 266), are still inside and must be lit. The next one lies wholly outside.
    r.boardDefects.defects.push_back(defectOf<BoardDefect>(19, {3, 296}));
    r.boardDefects.defects.push_back(defectOf<BoardDefect>(19, {-500, 4000}));
    EXPECT_NO_THROW(v.showResult(r, image));
    // The drawing has to be cut off at the border; the image must not grow to hold it.
    EXPECT_EQ(image.size(), cv::Size(300, 300));
    EXPECT_EQ(bgr(image, {33, 296}), kMark);
    EXPECT_EQ(bgr(image, {3, 266}), kMark);
}
