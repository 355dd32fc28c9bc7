/*
 * Draws a window's reference contours over a dimmed, enlarged copy of its patch of the image. The
 * patch is cropped to whole pixels, bordered, scaled and darkened in a new Mat, so the caller's
 * image stays unchanged. Bad input or an oversized canvas gives an empty Mat.
 */
#include "pipeline/visualization/Visualization.h"

#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/visualization/CanvasMath.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

cv::Mat Visualization::showRefCels(cv::Mat& image, OnlineWinInfo& window, float scale) {
    // Written as a negated range so that a NaN margin is rejected too.
    if (!canvas::usableScale(scale) || !(margin >= 0.f && margin <= kMaxCanvasSide)) return cv::Mat();
    const cv::Rect2f& ref = window.trans.refRect;
    if (!std::isfinite(ref.x) || !std::isfinite(ref.y) || !std::isfinite(ref.width) || !std::isfinite(ref.height))
        return cv::Mat();
    const double left = std::floor(ref.x);
    const double top = std::floor(ref.y);
    // The window's pixels, clipped to the image.
    const double x0 = std::max(left, 0.0);
    const double y0 = std::max(top, 0.0);
    // Both edges round outwards: x = 10.4 with width 5 covers columns 10 to 15.
    const double x1 = std::min(std::ceil(static_cast<double>(ref.x) + ref.width), static_cast<double>(image.cols));
    const double y1 = std::min(std::ceil(static_cast<double>(ref.y) + ref.height), static_cast<double>(image.rows));
    if (x1 <= x0 || y1 <= y0) return cv::Mat();
    const int border = static_cast<int>(margin);
    if (!canvas::sideFits(std::nearbyint((x1 - x0 + 2.0 * border) * scale), kMaxCanvasSide) ||
        !canvas::sideFits(std::nearbyint((y1 - y0 + 2.0 * border) * scale), kMaxCanvasSide))
        return cv::Mat();

    const cv::Rect showRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                            static_cast<int>(y1 - y0));
    cv::Mat show;
    // Without BORDER_ISOLATED, OpenCV takes the border from the image around the crop and fills
    // black only past the image's edge.
    cv::copyMakeBorder(image(showRect), show, border, border, border, border, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::resize(show, show, cv::Size(), scale, scale, cv::INTER_NEAREST);
    // Gray 200 becomes 60, so contours drawn at 255 stand out.
    show.convertTo(show, -1, 0.3, 0);

    // The sub-pixel part of the window's origin; contours stay placed
    // against the unclipped origin.
    const cv::Point2f offset(static_cast<float>(ref.x - left), static_cast<float>(ref.y - top));
    for (const CEL& cel : window.refCels) {
        std::vector<cv::Point2f> points = celPoints(cel);
        for (cv::Point2f& p : points) p += offset;
        drawContour(show, points, cv::Scalar(255), cv::Scalar(255), scale, cv::Point2f(0.f, 0.f));
    }
    return show;
}
