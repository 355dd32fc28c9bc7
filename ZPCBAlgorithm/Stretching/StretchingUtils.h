#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zcv {
namespace stretching {

// Mass of the rows [begin, end) of a 256 x 1 CV_32F histogram; an empty or
// reversed range has no mass.
inline double histMass(const cv::Mat& hist, int begin, int end) {
    begin = std::max(begin, 0);
    end = std::min(end, hist.rows);
    if (begin >= end) return 0.0;
    return cv::sum(hist.rowRange(begin, end))[0];
}

inline double histMass(const cv::Mat& hist) { return cv::sum(hist)[0]; }

// Erosion and dilation by an ellipse of the given size; the image border
// neither grows nor shrinks the foreground.
inline cv::Mat erodeEllipse(const cv::Mat& src, const cv::Size& size) {
    cv::Mat dst;
    cv::erode(src, dst, cv::getStructuringElement(cv::MORPH_ELLIPSE, size), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return dst;
}

inline cv::Mat dilateEllipse(const cv::Mat& src, const cv::Size& size) {
    cv::Mat dst;
    cv::dilate(src, dst, cv::getStructuringElement(cv::MORPH_ELLIPSE, size), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return dst;
}

// 256-bin histogram of channel 0 of an 8-bit image under an optional mask.
inline cv::Mat grayHist(const cv::Mat& image, const cv::Mat& mask) {
    const int channels[] = {0};
    const int hist_size[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&image, 1, channels, mask, hist, 1, hist_size, ranges, true, false);
    return hist;
}

}  // namespace stretching
}  // namespace zcv
