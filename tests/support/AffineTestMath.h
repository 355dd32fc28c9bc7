#pragma once

#include <opencv2/core.hpp>

// Plain affine arithmetic for expected values, kept apart from the code under test.
namespace affinetest {

inline cv::Mat affine(double a, double b, double tx, double c, double d, double ty) {
    return (cv::Mat_<double>(2, 3) << a, b, tx, c, d, ty);
}

inline cv::Point2d apply(const cv::Mat& m, cv::Point2d p) {
    return {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
            m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
}

inline cv::Point2f apply(const cv::Mat& m, cv::Point2f p) {
    const cv::Point2d q = apply(m, cv::Point2d(p.x, p.y));
    return cv::Point2f(static_cast<float>(q.x), static_cast<float>(q.y));
}

}  // namespace affinetest
