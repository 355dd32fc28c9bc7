#include "foundation/image/MaskUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool isMaskSet(const cv::Point2f& p, const cv::Mat& mask) {
    if (mask.empty()) return false;
    const float x = std::round(p.x);
    const float y = std::round(p.y);
    // Range test in float first: converting a NaN or huge value to int is undefined.
    if (!(x >= 0.f && x < static_cast<float>(mask.cols) && y >= 0.f && y < static_cast<float>(mask.rows))) {
        return false;
    }
    return mask.at<uchar>(static_cast<int>(y), static_cast<int>(x)) != 0;
}

uchar maskedPercentile(const cv::Mat& image, double percent, const cv::Mat& mask) {
    if (mask.size() != image.size() || mask.type() != CV_8UC1 || image.type() != CV_8UC1) return 0;
    if (std::isnan(percent)) return 0;

    // An empty mask passes the checks only with an empty image, so every
    // row visited here has a mask row.
    std::vector<uchar> values;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* row = image.ptr<uchar>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (m[x] != 0) values.push_back(row[x]);
        }
    }
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());

    // Clamped, so the index stays within the collected values.
    const double p = std::min(100.0, std::max(0.0, percent));
    const double at = std::round(static_cast<double>(values.size() - 1) * p * 0.01);
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(at));
    return values[index];
}
