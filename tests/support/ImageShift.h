#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace testsupport {

// image translated by shift (integer pixels), 0 where nothing lands.
inline cv::Mat shifted(const cv::Mat& image, cv::Point shift) {
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, shift.x, 0, 1, shift.y);
    cv::Mat out;
    cv::warpAffine(image, out, m, image.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

}  // namespace testsupport
