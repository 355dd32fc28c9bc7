/*
 * Forwards calls unchanged to the private drawing and transform helpers of a Visualization, so
 * that tests can check each one alone. It compiles only while Visualization grants this class
 * access.
 */
#pragma once

#include "pipeline/visualization/Visualization.h"

#include <vector>

// Reaches the drawing primitives, which the class keeps private.
class VisualizationProbe {
public:
    explicit VisualizationProbe(Visualization& v) : v_(v) {}

    cv::Point2f transform(cv::Point2f p, const WindowTransInfo& w) { return v_.transform(p, w); }
    cv::Point2f transform(cv::Point2f p, const cv::Mat& m) { return v_.transform(p, m); }
    void drawCircle(cv::Mat& img, cv::Point2f c, int radius, int thickness, cv::Scalar color, float scale,
                    cv::Point2f offset) {
        v_.drawCircle(img, c, radius, thickness, color, scale, offset);
    }
    void drawLine(cv::Mat& img, cv::Point2f a, cv::Point2f b, int thickness, cv::Scalar color, float scale,
                  cv::Point2f offset) {
        v_.drawLine(img, a, b, thickness, color, scale, offset);
    }
    void drawContour(cv::Mat& img, const std::vector<cv::Point2f>& points, cv::Scalar lineColor,
                     cv::Scalar pointColor, float scale, cv::Point2f offset) {
        v_.drawContour(img, points, lineColor, pointColor, scale, offset);
    }

private:
    // Held by reference, so the object must outlive the probe, and a margin changed after the
    // probe was made still applies to later calls.
    Visualization& v_;
};
