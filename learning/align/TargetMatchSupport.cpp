/*
 * Helpers shared by the target matchers and the target selection: a resize that reports failure,
 * the grouping of score maps into boxes, and conversions of coordinates to integers.
 */
#include "learning/align/TargetMatchSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

bool resizeBy(const cv::Mat& src, cv::Mat& dst, double factor) {
    // Written as a negation so that a NaN factor is refused too.
    if (src.empty() || !(factor > 0.0)) return false;
    // The size cv::resize derives from the factor.
    const cv::Size size(cv::saturate_cast<int>(src.cols * factor), cv::saturate_cast<int>(src.rows * factor));
    // One pixel at factor 0.25 rounds to size 0, which cv::resize would reject with an exception.
    if (size.width <= 0 || size.height <= 0) return false;
    cv::resize(src, dst, cv::Size(), factor, factor, cv::INTER_LINEAR);
    return true;
}

std::vector<cv::Rect> scoreBlobBoxes(const cv::Mat& scoreMap, double thresh, int thresholdType) {
    cv::Mat binary;
    cv::threshold(scoreMap, binary, thresh, 255, thresholdType);
    // The thresholded map is still floating point, while cv::findContours needs 8 bits here.
    binary.convertTo(binary, CV_8U);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Rect> boxes;
    boxes.reserve(contours.size());
    for (const auto& c : contours) boxes.push_back(cv::boundingRect(c));
    return boxes;
}

int roundAway(float v) {
    // The limit leaves room to add two results, such as a position and a width, without
    // overflowing int.
    constexpr float kLimit = 1 << 29;
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::round(std::max(-kLimit, std::min(kLimit, v))));
}

cv::Point toFullResolution(cv::Point p, double s) {
    // Maps the pixel's centre, not its corner: 3 at factor 4 gives 3.5 * 4 = 14.
    return cv::Point(static_cast<int>(std::floor((p.x + 0.5) * s)), static_cast<int>(std::floor((p.y + 0.5) * s)));
}
