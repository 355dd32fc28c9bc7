#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace board {

// Paints one closed polygon (canvas pixels, pixel centres at integers, so
// pixel (x, y) is the square [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5]) into an
// 8-bit canvas, over what is there. Inside is the non-zero winding rule.
//
// Coverage: each pixel moves toward `value` by the share of its square that
// the polygon covers, computed exactly for straight edges, so a straight
// edge's 50 % crossing lies on the edge. Centre: a pixel takes `value` when
// its centre is inside; a centre on an edge counts for the left and top
// edges only, so abutting polygons share no pixel and a rectangle with
// integer corners covers exactly its area.
class PolygonRaster {
public:
    enum class Mode { Coverage, Centre };

    static void paint(const std::vector<cv::Point2d>& polygon, uchar value, Mode mode, cv::Mat& canvas);

private:
    static void paintCoverage(const std::vector<cv::Point2d>& polygon, uchar value, cv::Rect box, cv::Mat& canvas);
    static void paintCentres(const std::vector<cv::Point2d>& polygon, uchar value, cv::Rect box, cv::Mat& canvas);
};

}  // namespace board
