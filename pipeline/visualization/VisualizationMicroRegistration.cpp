/*
 * Draws two contour sets and their point pairs on a square black canvas. Contours and pairs share
 * one mapping without an offset, so the window starts right after the margin; the pair lines come
 * last and stay visible over the contours.
 */
#include "pipeline/visualization/Visualization.h"

#include "pipeline/visualization/CanvasMath.h"

#include <algorithm>

namespace {

constexpr int kWindowSide = 282;  // the micro registration's largest window

}  // namespace

cv::Mat Visualization::showMicroRegistration(const CELs<ClassPageThreadPool>& first,
                                             const CELs<ClassPageThreadPool>& second, std::vector<cv::Point2f> from,
                                             std::vector<cv::Point2f> to, float scale) {
    if (!canvas::usableScale(scale)) return cv::Mat();
    // With the default margin, scale 2 gives (282 + 72) x 2 = 708. A NaN margin fails sideFits,
    // whose comparisons are then false.
    const double side = std::nearbyint((kWindowSide + 2.0 * margin) * scale);
    if (!canvas::sideFits(side, kMaxCanvasSide)) return cv::Mat();

    cv::Mat show = cv::Mat::zeros(static_cast<int>(side), static_cast<int>(side), CV_8UC3);
    const cv::Point2f none(0.f, 0.f);
    drawCels(show, first, cv::Scalar(0, 128, 128), cv::Scalar(0, 255, 255), scale, none);
    drawCels(show, second, cv::Scalar(255, 0, 0), cv::Scalar(255, 255, 0), scale, none);
    // A shorter `to` leaves the unpaired points of `from` without a line.
    const size_t pairs = std::min(from.size(), to.size());
    for (size_t i = 0; i < pairs; ++i) drawLine(show, from[i], to[i], 1, cv::Scalar(0, 128, 255), scale, none);
    return show;
}
