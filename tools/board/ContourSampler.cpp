#include "tools/board/ContourSampler.h"

#include <cmath>

namespace board {

namespace {

float distance(cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The tangent rule of the contour model: neighbours farther than one pixel
// are pulled to one pixel from the centre before the difference is taken.
cv::Point2f clippedDirection(cv::Point2f a, cv::Point2f c, cv::Point2f b) {
    const float la = distance(a, c), lb = distance(c, b);
    if (la > 1.f) a = c + (a - c) / la;
    if (lb > 1.f) b = c + (b - c) / lb;
    const cv::Point2f v = b - a;
    float m = std::hypot(v.x, v.y);
    if (m == 0.f) m = 1e-5f;
    return v / m;
}

// Arc lengths of the sample points: every kContourStep, the last step at
// most kContourStep (a remainder too small to keep merges into it).
std::vector<double> samplePositions(double length) {
    std::vector<double> s;
    for (double v = 0.0; v < length - 1e-3; v += kContourStep) s.push_back(v);
    return s;
}

}  // namespace

std::vector<cv::Point2f> samplePolygon(const Outline& outline) {
    std::vector<cv::Point2f> pts;
    for (double s : samplePositions(outline.length())) pts.emplace_back(outline.pointAt(s));
    if (!pts.empty()) pts.push_back(pts.front());
    return pts;
}

RefCEL sampleContour(const Outline& outline, const std::vector<double>& keys, cv::Point2d origin,
                     std::vector<cv::Point2f>& keyPoints) {
    RefCEL c;
    const std::vector<double> s = samplePositions(outline.length());
    const cv::Point2f shift(static_cast<float>(origin.x), static_cast<float>(origin.y));
    for (double v : s) c.points.push_back({cv::Point2f(outline.pointAt(v)) - shift, cv::Point2f()});
    c.points.push_back(c.points.front());

    const size_t n = c.points.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const cv::Point2f a = c.points[i == 0 ? n - 2 : i - 1].pos;
        c.points[i].dir = clippedDirection(a, c.points[i].pos, c.points[i + 1].pos);
    }
    c.points[n - 1].dir = c.points[0].dir;
    for (size_t i = 0; i + 1 < n; ++i) {
        const float l = distance(c.points[i].pos, c.points[i + 1].pos);
        c.length += l;
        c.maxSegment = std::max(c.maxSegment, l);
    }

    keyPoints.clear();
    for (double k : keys) {
        size_t i = 0;
        while (i + 1 < s.size() && s[i + 1] <= k) ++i;
        const double end = i + 1 < s.size() ? s[i + 1] : outline.length();
        RefCELIndex index;
        index.index = static_cast<int>(i);
        index.t = static_cast<float>((k - s[i]) / (end - s[i]));
        c.keys.push_back(index);
        const cv::Point2f p0 = c.points[i].pos, p1 = c.points[i + 1].pos;
        keyPoints.push_back(p0 + (p1 - p0) * index.t);
    }
    return c;
}

}  // namespace board
