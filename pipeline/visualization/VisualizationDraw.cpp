/*
 * Turns source points into canvas pixels and draws dots, lines and contours there for the scaled
 * views. drawCels unpacks each contour with celPoints and hands it to drawContour, which works
 * through drawCircle and drawLine; both place their points with canvasPixel. The margin member is
 * read at drawing time, so it must still hold the value the canvas was sized with.
 */
#include "pipeline/visualization/Visualization.h"

#include "foundation/base/ZAssert.h"
#include "pipeline/records/WindowTransInfo.h"
#include "pipeline/visualization/CanvasMath.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

// The shift comes first because refToOnline takes reference image points. The result is a point of
// the whole online image, not of the online crop.
cv::Point2f Visualization::transform(cv::Point2f p, const WindowTransInfo& window) {
    return window.refToOnline.transform(p + window.refRect.tl());
}

cv::Point2f Visualization::transform(cv::Point2f p, const cv::Mat& m) {
    Z_Assert(m.rows == 2 && m.cols == 3 && m.type() == CV_64FC1);
    const double x = p.x;
    const double y = p.y;
    return cv::Point2f(static_cast<float>(m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2)),
                       static_cast<float>(m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)));
}

// The 0.5 aims at the middle of the enlarged source pixel: at scale 4 with margin 36 and no
// offset, x = 10 gives 46.5 x 4 = 186, inside its block 184 to 187.
cv::Point Visualization::canvasPixel(cv::Point2f p, float scale, cv::Point2f offset) const {
    return cv::Point(canvas::roundAway((static_cast<double>(p.x) + 0.5 + margin + offset.x) * scale),
                     canvas::roundAway((static_cast<double>(p.y) + 0.5 + margin + offset.y) * scale));
}

// radius and thickness are canvas pixels and do not grow with scale. A negative radius becomes 0,
// since cv::circle rejects it; a negative thickness fills the disc.
void Visualization::drawCircle(cv::Mat& img, cv::Point2f c, int radius, int thickness, cv::Scalar color,
                               float scale, cv::Point2f offset) {
    cv::circle(img, canvasPixel(c, scale, offset), std::max(radius, 0), color, thickness, cv::LINE_8, 0);
}

void Visualization::drawLine(cv::Mat& img, cv::Point2f a, cv::Point2f b, int thickness, cv::Scalar color,
                             float scale, cv::Point2f offset) {
    cv::line(img, canvasPixel(a, scale, offset), canvasPixel(b, scale, offset), color, thickness, cv::LINE_8, 0);
}

// The contour stays open: no line joins the last point to the first. The larger end dots come last
// so that no segment covers them.
void Visualization::drawContour(cv::Mat& img, const std::vector<cv::Point2f>& points, cv::Scalar lineColor,
                                cv::Scalar pointColor, float scale, cv::Point2f offset) {
    if (points.empty()) return;
    drawCircle(img, points[0], 2, -1, pointColor, scale, offset);
    for (size_t i = 1; i < points.size(); ++i) {
        drawLine(img, points[i - 1], points[i], 1, lineColor, scale, offset);
        drawCircle(img, points[i], 2, -1, pointColor, scale, offset);
    }
    drawCircle(img, points.front(), 3, -1, pointColor, scale, offset);
    drawCircle(img, points.back(), 3, -1, pointColor, scale, offset);
}

std::vector<cv::Point2f> Visualization::celPoints(const CEL& cel) {
    std::vector<cv::Point2f> out;
    out.reserve(cel.points.size());
    for (const CELPoint& p : cel.points) out.push_back(p.pos);
    return out;
}

void Visualization::drawCels(cv::Mat& img, const CELs<ClassPageThreadPool>& cels, cv::Scalar lineColor,
                             cv::Scalar pointColor, float scale, cv::Point2f offset) {
    for (const CEL& cel : cels) drawContour(img, celPoints(cel), lineColor, pointColor, scale, offset);
}
