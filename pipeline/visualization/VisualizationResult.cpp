/*
 * Paints the inspection results straight onto the caller's image, later drawings covering earlier
 * ones. Frames of valid windows come first, then the defects of windows, placed lists,
 * contour-placed lists and the board. Window-local points go through a `map` closure that calls
 * transform for their own window, while mark centres, mark boxes, window corners and board points
 * are drawn as image coordinates.
 */
#include "pipeline/visualization/Visualization.h"

// The result view is a member of the pipeline's Visualization but draws the
// inspection result records, which belong to this layer; it is built here.

#include "pipeline/records/FeatureCodes.h"
#include "pipeline/records/OrvalisResult.h"
#include "pipeline/visualization/CanvasMath.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using Points = std::vector<cv::Point2f>;
using Contours = std::vector<Points>;

// Colours follow OpenCV's blue, green, red order, so this is red on a BGR image.
const cv::Scalar kMarkColor(0, 0, 255);
constexpr int kMarkRadius = 30;
constexpr int kMarkThickness = 5;

cv::Point pixel(cv::Point2f p) { return cv::Point(canvas::roundEven(p.x), canvas::roundEven(p.y)); }

// A circle of radius 0 sets exactly one pixel, so a row of dots shows the points without joining
// them.
void dot(cv::Mat& img, cv::Point2f p, const cv::Scalar& color) {
    cv::circle(img, pixel(p), 0, color, 1, cv::LINE_8, 0);
}

void disc(cv::Mat& img, cv::Point2f p, int radius, const cv::Scalar& color) {
    cv::circle(img, pixel(p), radius, color, -1, cv::LINE_8, 0);
}

// The centre takes no map: it is already an image position, unlike the contour points drawn beside
// it.
void mark(cv::Mat& img, const DefectBase& d) {
    cv::circle(img, pixel(d.markCenter), kMarkRadius, kMarkColor, kMarkThickness, cv::LINE_8, 0);
}

// The helpers below take `map`, the window's window-local-to-image mapping.

template <class Map>
void dots(cv::Mat& img, const Points& points, const cv::Scalar& color, Map map) {
    for (const cv::Point2f& p : points) dot(img, map(p), color);
}

template <class Map>
void polylines(cv::Mat& img, const Contours& contours, const cv::Scalar& color, Map map) {
    for (const Points& c : contours) {
        if (c.empty()) continue;
        // The first point is drawn on its own so that a contour of one point still shows. The line
        // stays open, as nothing joins the last point to the first.
        disc(img, map(c[0]), 0, color);
        for (size_t i = 1; i < c.size(); ++i)
            cv::line(img, pixel(map(c[i - 1])), pixel(map(c[i])), color, 1, cv::LINE_8, 0);
    }
}

template <class Map>
void drawWindow(cv::Mat& img, const WindowTransInfo& win, Map map) {
    cv::Scalar color(255, 0, 0);
    int thickness = 1;
    // Pass 1 gives a thin green frame and pass 2 a thicker cyan one; any other value keeps the
    // thin blue default.
    if (win.matchPass == 1) {
        color = cv::Scalar(0, 255, 0);
    } else if (win.matchPass == 2) {
        color = cv::Scalar(255, 255, 0);
        thickness = 2;
    }
    // The modulo closes the frame by joining corner 3 back to corner 0.
    for (int k = 0; k < 4; ++k)
        cv::line(img, pixel(win.corners[k]), pixel(win.corners[(k + 1) % 4]), color, thickness, cv::LINE_8, 0);
    cv::putText(img, std::to_string(win.id), pixel(win.onlineRect.tl()), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(255, 0, 0), 1, cv::LINE_8, false);
    // Half the reference size is the window's centre in local coordinates, whose origin is the
    // reference rectangle's top-left corner.
    const cv::Point center = pixel(map(cv::Point2f(win.refRect.width / 2, win.refRect.height / 2)));
    for (const cv::Point2f& t : win.targetRefPoints) {
        if (t.x == 0.f || t.y == 0.f) continue;  // an unset target
        // Targets are stored in reference-image coordinates and must be made local before mapping:
        // target (130, 70) in a window at (100, 50) becomes (30, 20).
        const cv::Point2f q = map(t - win.refRect.tl());
        disc(img, q, 2, cv::Scalar(100, 0, 0));
        cv::line(img, pixel(q), center, cv::Scalar(0, 100, 100), 1, cv::LINE_8, 0);
    }
}

template <class Map>
void drawWindowDefect(cv::Mat& img, const WindowDefect& d, Map map) {
    mark(img, d);
    // The type picks which field of the defect is drawn. A type outside these branches gets the
    // ring from mark and nothing more.
    if (d.type == 1 || d.type == 2 || d.type == 34 || d.type == 35) {
        polylines(img, d.contours, cv::Scalar(0, 255, 0), map);
    } else if (d.type == 3) {
        polylines(img, d.contours, cv::Scalar(0, 0, 255), map);
        disc(img, map(d.point), 2, cv::Scalar(0, 0, 255));
    } else if (d.type == 4 || d.type == 42 || d.type == 5) {
        // The box is used unmapped, and a side that rounds to 0 is drawn as 1 so that a very thin
        // defect keeps a visible rectangle.
        const cv::Rect rect(canvas::roundEven(d.markBox.x), canvas::roundEven(d.markBox.y),
                            std::max(1, canvas::roundEven(d.markBox.width)),
                            std::max(1, canvas::roundEven(d.markBox.height)));
        cv::rectangle(img, rect, cv::Scalar(0, 0, 255), 2, cv::LINE_8, 0);
    }
}

template <class Map>
void drawFeatureDefects(cv::Mat& img, const FeatureDefects& f, Map map) {
    for (const LineDefect& d : f.lineDefects) {
        mark(img, d);
        dots(img, d.points, cv::Scalar(240, 0, 240), map);
    }
    for (const PadDefect& d : f.padDefects) {
        mark(img, d);
        // Size and contour defects keep their outline in contours, protrusions and nicks in
        // points. The colours differ by one step per group, which the eye can't see but a pixel
        // value tells apart.
        if (d.type == defect::kPadTooSmall || d.type == defect::kPadTooLarge) {
            for (const Points& c : d.contours) dots(img, c, cv::Scalar(253, 0, 253), map);
        } else if (d.type == defect::kPadContours) {
            for (const Points& c : d.contours) dots(img, c, cv::Scalar(254, 0, 254), map);
        } else if (d.type == defect::kPadProtrusion || d.type == defect::kPadNick) {
            dots(img, d.points, cv::Scalar(255, 0, 255), map);
        }
    }
    for (const PolygonDefect& d : f.polygonDefects) {
        mark(img, d);
        dots(img, d.points, cv::Scalar(255, 255, 0), map);
    }
    for (const FeatureExtraDefect& d : f.extraDefects) {
        mark(img, d);
        dots(img, d.points, cv::Scalar(220, 0, 220), map);
    }
}

template <class Map>
void drawWindowDefects(cv::Mat& img, const WindowResult& w, Map map) {
    for (const WindowDefect& d : w.windowDefects) drawWindowDefect(img, d, map);
    for (const FeatureDefects& f : w.featureDefects) drawFeatureDefects(img, f, map);
    for (const WindowPointDefect& d : w.windowPointDefects) {
        mark(img, d);
        // Online and reference points share one map and one colour, so both must be window-local.
        for (const cv::Point2f& p : d.points) disc(img, map(p), 2, cv::Scalar(0, 128, 255));
        for (const cv::Point2f& p : d.refPoints) disc(img, map(p), 2, cv::Scalar(0, 128, 255));
    }
}

}  // namespace

void Visualization::showResult(const OrvalisResult& result, cv::Mat& image) {
    // The inner closure holds the window by reference, so it must not outlive `result`; here each
    // one is used up within a single drawing call.
    const auto in = [this](const WindowTransInfo& win) {
        return [this, &win](cv::Point2f p) { return transform(p, win); };
    };

    for (const WindowResult& w : result.windows)
        if (w.window.valid) drawWindow(image, w.window, in(w.window));
    // A second pass over the windows, so that no neighbour's frame covers a defect already drawn.
    // Validity is not tested here: defects of an invalid window are drawn as well.
    for (const WindowResult& w : result.windows) drawWindowDefects(image, w, in(w.window));
    for (const PlacedDefectList& l : result.placedLists) {
        for (const PlacedDefect& d : l.defects) {
            mark(image, d);
            // Other placed types show only their ring, even when they carry points.
            if (d.type == defect::kPlacedPoints) dots(image, d.points, cv::Scalar(128, 0, 255), in(l.window));
        }
    }
    for (const ContourPlacedDefectList& l : result.contourPlacedLists) {
        for (const ContourPlacedDefect& d : l.defects) {
            mark(image, d);
            for (const Points& c : d.contours) dots(image, c, cv::Scalar(73, 216, 255), in(l.window));
            // On an 8-bit image OpenCV rounds each channel, so 105.7 is painted as 106.
            dots(image, d.points, cv::Scalar(105.7, 161.7, 178.5), in(l.window));
        }
    }
    for (const BoardDefect& d : result.boardDefects.defects) {
        mark(image, d);
        // Board defects belong to no window, hence no map.
        for (const cv::Point2f& p : d.points) dot(image, p, cv::Scalar(0, 255, 255));
    }
}
