/*
 * Draws two contour sets and the links between paired points on a black square canvas. All
 * coordinates pass through one fixed-point conversion, so contours and links stay aligned below
 * pixel level. Later layers cover earlier ones: reference, online, then links.
 */
#include "pipeline/microreg/MicroRegistrationDrawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Four fractional bits give sixteenths of a pixel; the same value must go to each drawing call
// that takes these points.
constexpr int kShiftBits = 4;

// With shift 2 and scale 8, x = 10.3 lands at pixel 98.4 and is returned as 1574 sixteenths.
cv::Point toCanvas(const cv::Point2f& p, float scale, float shift) {
    const float unit = static_cast<float>(1 << kShiftBits);
    return cv::Point(cvRound((p.x + shift) * scale * unit), cvRound((p.y + shift) * scale * unit));
}

void drawContours(cv::Mat& canvas, const CELs<ClassPageThreadPool>& contours, const cv::Scalar& colour, float scale,
                  float shift) {
    for (const CEL& c : contours) {
        std::vector<cv::Point> pts;
        for (const CELPoint& p : c.points) pts.push_back(toCanvas(p.pos, scale, shift));
        // A single point makes no line and is skipped; contours are drawn open, without joining
        // last to first.
        if (pts.size() > 1) cv::polylines(canvas, pts, false, colour, 1, cv::LINE_AA, kShiftBits);
    }
}

}  // namespace

cv::Mat MicroRegistrationDrawing::render(const CELs<ClassPageThreadPool>& reference,
                                         const CELs<ClassPageThreadPool>& online,
                                         const std::vector<cv::Point2f>& refPoints,
                                         const std::vector<cv::Point2f>& onlinePoints, int side, float scale,
                                         float shift) {
    // Keeps the canvas at one pixel or more even for a tiny side or scale.
    const int pixels = std::max(1, cvRound(side * scale));
    cv::Mat canvas(pixels, pixels, CV_8UC3, cv::Scalar::all(0));
    drawContours(canvas, reference, cv::Scalar(0, 200, 0), scale, shift);
    drawContours(canvas, online, cv::Scalar(0, 0, 255), scale, shift);
    // Surplus points of the longer list have no partner and are left out.
    const size_t n = std::min(refPoints.size(), onlinePoints.size());
    for (size_t i = 0; i < n; ++i) {
        cv::line(canvas, toCanvas(refPoints[i], scale, shift), toCanvas(onlinePoints[i], scale, shift),
                 cv::Scalar(0, 255, 255), 1, cv::LINE_AA, kShiftBits);
    }
    return canvas;
}
