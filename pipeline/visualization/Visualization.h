#pragma once

#include "foundation/base/Export.h"
#include "foundation/contour/CEL.h"
#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"

#include <opencv2/core.hpp>

#include <vector>

struct DrillWinInfo;
struct OnlineWinInfo;
struct OrvalisResult;
struct WindowTransInfo;

// Renders the window pipeline's records into colour images for the host.
// The scaled views enlarge every source pixel `scale` times and add `margin`
// source pixels on each side: a source point p lands on the canvas pixel
// nearest to (p + 0.5 + margin + offset) x scale. Colours are B, G, R; lines
// are 8-connected. The views only read their arguments; a view whose canvas
// cannot be made (nothing to draw, a window outside the image, a scale that
// is not positive or gives a side above kMaxCanvasSide) returns an empty image.
class ORV_EXPORT Visualization {
public:
    static constexpr int kMaxCanvasSide = 16384;

    float margin = 36.0f;

    // The drill window's four contour sets, gray levels on a CV_8UC1 canvas
    // eight times the area of the third and fourth sets plus 16 pixels.
    cv::Mat showDrillWindow(const DrillWinInfo& drill);

    // Two contour sets and the pairs from[i] -> to[i] (as many as both lists
    // hold) on a BGR canvas covering a 282-pixel window and the margin.
    cv::Mat showMicroRegistration(const CELs<ClassPageThreadPool>& first, const CELs<ClassPageThreadPool>& second,
                                  std::vector<cv::Point2f> from, std::vector<cv::Point2f> to, float scale);

    // The window's reference rectangle of the image (clipped to it), dimmed,
    // with the window's reference contours.
    cv::Mat showRefCels(cv::Mat& image, OnlineWinInfo& window, float scale);

    // The window's online rectangle of a one-channel image grown by the
    // margin (clipped to the image), in BGR, with every contour set, the
    // control-point pairs and the detectors' measurements.
    cv::Mat showOnlineWindow(OnlineWinInfo& window, cv::Mat& image, float scale);

    // Draws the result's windows, targets and defects into image (BGR) in
    // image coordinates.
    void showResult(const OrvalisResult& result, cv::Mat& image);

private:
    friend class VisualizationProbe;

    // Window-local reference point -> online image point.
    cv::Point2f transform(cv::Point2f p, const WindowTransInfo& window);
    // p through a 2x3 CV_64F matrix.
    cv::Point2f transform(cv::Point2f p, const cv::Mat& m);

    void drawCircle(cv::Mat& img, cv::Point2f c, int radius, int thickness, cv::Scalar color, float scale,
                    cv::Point2f offset);
    void drawLine(cv::Mat& img, cv::Point2f a, cv::Point2f b, int thickness, cv::Scalar color, float scale,
                  cv::Point2f offset);
    void drawContour(cv::Mat& img, const std::vector<cv::Point2f>& points, cv::Scalar lineColor,
                     cv::Scalar pointColor, float scale, cv::Point2f offset);

    std::vector<cv::Point2f> celPoints(const CEL& cel);

    // Canvas pixel of a source point under the margin and scale mapping.
    cv::Point canvasPixel(cv::Point2f p, float scale, cv::Point2f offset) const;
    void drawCels(cv::Mat& img, const CELs<ClassPageThreadPool>& cels, cv::Scalar lineColor, cv::Scalar pointColor,
                  float scale, cv::Point2f offset);
    // Window-local reference contours drawn at their online-window places.
    void drawWindowCels(cv::Mat& img, const CELs<ClassPageThreadPool>& cels, const WindowTransInfo& trans,
                        cv::Scalar lineColor, cv::Scalar pointColor, float scale, cv::Point2f offset);
    void showCtrlPoints(cv::Mat& img, OnlineWinInfo& window, float scale, cv::Point2f offset);
    void showFeatures(cv::Mat& img, OnlineWinInfo& window, float scale, cv::Point2f offset);
};
