#include "tools/board/BoardPainter.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace board {

namespace {

constexpr int kShift = 8;
constexpr double kPi = 3.14159265358979323846;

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
    fills.push_back({rectangle(cv::Rect2d(f, f, board.size.width - 2 * f, board.size.height - 2 * f)), false});
    for (const Fiducial& fid : board.fiducials) {
        fills.push_back({circle(fid.center, fid.radius), true});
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
    const double step = 0.25 / std::max(scale, 1e-6);
    const double unit = static_cast<double>(1 << kShift);
    const cv::Rect bounds(0, 0, canvas.cols, canvas.rows);
    for (const Fill& fill : fills) {
        std::vector<cv::Point> pts;
        for (const cv::Point2d& p : fill.outline.dense(step)) {
            const cv::Point2d d = warp.displacement(p) * warpScale;
            const double x = toCanvas(0, 0) * p.x + toCanvas(0, 1) * p.y + toCanvas(0, 2) + d.x;
            const double y = toCanvas(1, 0) * p.x + toCanvas(1, 1) * p.y + toCanvas(1, 2) + d.y;
            pts.emplace_back(static_cast<int>(std::lround(x * unit)), static_cast<int>(std::lround(y * unit)));
        }
        if (pts.size() < 3) continue;
        // Skip fills that miss the canvas: cheap for small template canvases.
        const cv::Rect box = cv::boundingRect(pts);
        const cv::Rect pixels(box.x >> kShift, box.y >> kShift, (box.width >> kShift) + 2, (box.height >> kShift) + 2);
        if ((pixels & bounds).empty()) continue;
        cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(fill.copper ? 255 : 0),
                     antialiased ? cv::LINE_AA : cv::LINE_8, kShift);
    }
}

}  // namespace board
