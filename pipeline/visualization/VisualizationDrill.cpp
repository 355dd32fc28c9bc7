/*
 * Draws the drill window in gray. Bounds measures the third and fourth sets, showDrillWindow sizes
 * the canvas from that, and drawGrayCels places the four sets relative to the smallest corner.
 * Contours of the first and second sets that reach beyond the canvas are clipped. Neither the
 * margin member nor canvasPixel takes part in this mapping.
 */
#include "pipeline/visualization/Visualization.h"

#include "pipeline/records/DrillWinInfo.h"
#include "pipeline/visualization/CanvasMath.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kBoard = 16;  // source pixels around the drawn area
constexpr int kScale = 8;

struct Bounds {
    float minX = std::numeric_limits<float>::infinity();
    float minY = std::numeric_limits<float>::infinity();
    float maxX = -std::numeric_limits<float>::infinity();
    float maxY = -std::numeric_limits<float>::infinity();
    bool any = false;

    void add(const CELs<ClassPageThreadPool>& cels) {
        for (const CEL& cel : cels)
            for (const CELPoint& p : cel.points) {
                // The running limit must stay the first argument: std::min and std::max return it
                // when the comparison with a NaN fails, so such a coordinate leaves the limit
                // alone.
                minX = std::min(minX, p.pos.x);
                minY = std::min(minY, p.pos.y);
                maxX = std::max(maxX, p.pos.x);
                maxY = std::max(maxY, p.pos.y);
                any = true;
            }
    }
};

void drawGrayCels(cv::Mat& show, const CELs<ClassPageThreadPool>& cels, double gray, cv::Point2f offset) {
    for (const CEL& cel : cels) {
        cv::Point previous;
        for (size_t i = 0; i < cel.points.size(); ++i) {
            const cv::Point2f p = cel.points[i].pos;
            // A point at the smallest x lands on column 16 x 8 = 128.
            const cv::Point q(canvas::roundEven((static_cast<double>(p.x) - offset.x + kBoard) * kScale),
                              canvas::roundEven((static_cast<double>(p.y) - offset.y + kBoard) * kScale));
            if (i > 0) cv::line(show, q, previous, cv::Scalar(0.8 * gray), 1, cv::LINE_8, 0);
            cv::circle(show, q, 2, cv::Scalar(gray), -1, cv::LINE_8, 0);
            previous = q;
        }
    }
}

}  // namespace

cv::Mat Visualization::showDrillWindow(const DrillWinInfo& drill) {
    Bounds b;
    b.add(drill.thirdCels);
    b.add(drill.fourthCels);
    // Without a point (or with one that is not a number) the area is undefined.
    if (!b.any || !std::isfinite(b.maxX - b.minX) || !std::isfinite(b.maxY - b.minY)) return cv::Mat();
    const double width = b.maxX - b.minX;
    const double height = b.maxY - b.minY;
    // A height of 100.7 gives (100 + 32) x 8 = 1056 rows, and the lowest point lands on row 934.
    // The side limit of 16384 admits extents of up to 2016 whole pixels.
    const double rows = (std::trunc(height) + 2 * kBoard) * kScale;
    const double cols = (2 * kBoard + std::trunc(width)) * kScale;
    if (!canvas::sideFits(rows, kMaxCanvasSide) || !canvas::sideFits(cols, kMaxCanvasSide)) return cv::Mat();

    cv::Mat show = cv::Mat::zeros(static_cast<int>(rows), static_cast<int>(cols), CV_8UC1);
    const cv::Point2f offset(b.minX, b.minY);
    // Where contours overlap, later sets paint over earlier ones, so the second set ends on top.
    drawGrayCels(show, drill.fourthCels, 200, offset);
    drawGrayCels(show, drill.thirdCels, 255, offset);
    drawGrayCels(show, drill.firstCels, 100, offset);
    drawGrayCels(show, drill.secondCels, 128, offset);
    return show;
}
