/*
 * Turns a board model into an ordered list of copper and laminate fills and rasterizes that list
 * into a canvas. fixedFills supplies the base of the list, boardFills appends the motifs of the
 * windows, and paintFills flattens each outline to a polygon in reference pixels, maps its
 * vertices to the canvas and writes 255 or 0. Holes and rings exist only through order: a laminate
 * fill erases the copper painted before it, so reordering the list changes the picture.
 */
#include "tools/board/BoardPainter.h"

#include "tools/board/PolygonRaster.h"

#include <algorithm>
#include <cmath>

namespace board {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Under a local warp straight pieces bend: they are drawn as chords this long
// at most (reference pixels), far below the warp's wavelength.
constexpr double kWarpStep = 4.0;

// Treats the points as a closed polygon, so the last one also connects to the first. Each edge
// becomes equal chords no longer than step: a 10 px edge with step 4 gives ceil(2.5) = 3 chords.
// An edge's end point is left out because the next edge starts with it.
std::vector<cv::Point2d> subdivided(const std::vector<cv::Point2d>& closed, double step) {
    std::vector<cv::Point2d> out;
    for (size_t i = 0; i < closed.size(); ++i) {
        const cv::Point2d a = closed[i], b = closed[(i + 1) % closed.size()];
        const int n = std::max(1, static_cast<int>(std::ceil(cv::norm(b - a) / step)));
        for (int k = 0; k < n; ++k) out.push_back(a + (b - a) * (k / static_cast<double>(n)));
    }
    return out;
}

Outline rectangle(cv::Rect2d r) {
    Outline o;
    o.moveTo(r.tl());
    o.lineTo(cv::Point2d(r.x, r.y + r.height));
    o.lineTo(r.br());
    o.lineTo(cv::Point2d(r.x + r.width, r.y));
    o.close();
    return o;
}

Outline circle(cv::Point2d c, double r) {
    Outline o;
    o.moveTo(c + cv::Point2d(r, 0));
    o.arc(c, 2 * kPi);
    return o;
}

}  // namespace

void appendMotifFills(const std::vector<MotifContour>& contours, std::vector<Fill>& out) {
    for (const MotifContour& c : contours) out.push_back({c.outline, !c.hole});
}

std::vector<Fill> fixedFills(const BoardModel& board) {
    std::vector<Fill> fills;
    const double f = board.frameWidth;
    fills.push_back({rectangle(cv::Rect2d(0, 0, board.size.width, board.size.height)), true});
    if (board.dense) {
        // No frame: laminate over the whole area, reaching past its edge so
        // that no antialiased copper rim is left; the marks are window motifs.
        fills.push_back({rectangle(cv::Rect2d(-2, -2, board.size.width + 4, board.size.height + 4)), false});
        return fills;
    }
    // Laminate inset by f on each side leaves a copper band f wide: with f = 24 and a width of
    // 1000 it covers 952 px starting at 24.
    fills.push_back({rectangle(cv::Rect2d(f, f, board.size.width - 2 * f, board.size.height - 2 * f)), false});
    for (const Fiducial& fid : board.fiducials) {
        fills.push_back({circle(fid.center, fid.radius), true});
        // The circles must shrink in this order, each covering the middle of the one before. A
        // radius of 22 gives copper from 22 down to 14.08, laminate down to 7.92, then a copper
        // disc.
        fills.push_back({circle(fid.center, fid.radius * 0.64), false});
        fills.push_back({circle(fid.center, fid.radius * 0.36), true});
    }
    for (const cv::Point2d& c : board.registrationCenters) {
        fills.push_back({circle(c, board.registrationRing), true});
        fills.push_back({circle(c, board.registrationHole), false});
    }
    return fills;
}

std::vector<Fill> boardFills(const BoardModel& board) {
    std::vector<Fill> fills = fixedFills(board);
    for (const WindowModel& w : board.windows) {
        for (const Motif& m : w.motifs) appendMotifFills(m.contours, fills);
    }
    return fills;
}

void paintFills(const std::vector<Fill>& fills, const cv::Matx23d& toCanvas, bool antialiased, cv::Mat& canvas) {
    paintFills(fills, toCanvas, LocalWarp(), 1.0, antialiased, canvas);
}

void paintFills(const std::vector<Fill>& fills, const cv::Matx23d& toCanvas, const LocalWarp& warp, double warpScale,
                bool antialiased, cv::Mat& canvas) {
    const double scale = std::sqrt(std::fabs(toCanvas(0, 0) * toCanvas(1, 1) - toCanvas(0, 1) * toCanvas(1, 0)));
    // A quarter of a canvas pixel expressed in reference pixels: at scale 2 the step is 0.125. The
    // lower bound avoids a division by zero for a degenerate transform.
    const double step = 0.25 / std::max(scale, 1e-6);
    const bool warped = warp.amplitude() > 0 && warpScale != 0;
    const PolygonRaster::Mode mode = antialiased ? PolygonRaster::Mode::Coverage : PolygonRaster::Mode::Centre;
    std::vector<cv::Point2d> pts;
    for (const Fill& fill : fills) {
        pts.clear();
        std::vector<cv::Point2d> outline = fill.outline.dense(step);
        // The displacement is evaluated at vertices only, so long edges need extra points before
        // the mapping or they would stay straight.
        if (warped) outline = subdivided(outline, kWarpStep);
        for (const cv::Point2d& p : outline) {
            // Looked up at the reference position but added after the affine, so warpScale has to
            // bring it to canvas pixels.
            const cv::Point2d d = warped ? warp.displacement(p) * warpScale : cv::Point2d();
            pts.emplace_back(toCanvas(0, 0) * p.x + toCanvas(0, 1) * p.y + toCanvas(0, 2) + d.x,
                             toCanvas(1, 0) * p.x + toCanvas(1, 1) * p.y + toCanvas(1, 2) + d.y);
        }
        PolygonRaster::paint(pts, fill.copper ? 255 : 0, mode, canvas);
    }
}

}  // namespace board
