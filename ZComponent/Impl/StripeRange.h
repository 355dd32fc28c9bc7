#pragma once

#include <opencv2/core.hpp>

#include <algorithm>

namespace zcv {

// Length of each of nStripes stripes over n lines.
inline int stripeLength(int n, int nStripes) { return (n - 1) / nStripes + 1; }

// Lines [i * length, min(n, (i + 1) * length)) of stripe i; empty when it
// starts at or beyond n.
inline cv::Range stripeRange(int i, int length, int n) {
    const int a = std::min(n, i * length);
    return cv::Range(a, std::min(n, a + length));
}

// Zeroes the first and last pixel of dst rows [first, last).
inline void zeroRowEnds(const cv::Mat& dst, int first, int last) {
    const size_t pixel = dst.elemSize();
    for (int y = first; y < last; ++y) {
        uchar* row = dst.data + dst.step[0] * y;
        std::fill(row, row + pixel, uchar(0));
        std::fill(row + (dst.cols - 1) * pixel, row + dst.cols * pixel, uchar(0));
    }
}

// Zeroes the first and last row of dst.
inline void zeroBorderRows(cv::Mat& dst) {
    dst.row(0).setTo(cv::Scalar::all(0));
    dst.row(dst.rows - 1).setTo(cv::Scalar::all(0));
}

}  // namespace zcv
