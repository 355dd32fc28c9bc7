/*
 * Finds circles exactly through three points, by voting among point triples, or by linear least
 * squares. The voting fit gets each candidate from the three-point function and keeps the one with
 * the most support, while the least-squares fit stands alone. Fewer than three points give a
 * default Circle.
 */
#include "foundation/models/CircleFit.h"

#include "foundation/geometry/LineGeometry.h"

#include <opencv2/core.hpp>

#include <cmath>

Circle circleFromThreePoints(const cv::Point2f& p1, const cv::Point2f& p2, const cv::Point2f& p3) {
    if (p1 == p2 || p1 == p3) return Circle();
    const float x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
    // Four times the signed area of the triangle. It is 0 when p2 equals p3, so that case needs no
    // test above.
    const float d = 2.f * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (std::abs(d) < 1e-6f) return Circle();
    const float s1 = x1 * x1 + y1 * y1;
    const float s2 = x2 * x2 + y2 * y2;
    const float s3 = x3 * x3 + y3 * y3;
    const cv::Point2f c((s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d,
                        (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d);
    return Circle(c, pointNorm(c - p1));
}

Circle fitCircleConsensus(const PoolVector<cv::Point2f>& points, float tolerance, PoolVector<uchar>& inliers) {
    const size_t n = points.size();
    inliers.assign(n, 0);
    Circle best;
    if (n <= 2) return best;
    const size_t third = n / 3;
    size_t bestCount = 0;
    PoolVector<uchar> these(n, 0);
    for (size_t i = 0; i < third; ++i) {
        // For n = 10 the triples are (0, 3, 6), (1, 4, 7) and (2, 5, 8); point 9 is in none but
        // still votes.
        const Circle circle = circleFromThreePoints(points[i], points[third + i], points[2 * third + i]);
        size_t count = 0;
        for (size_t k = 0; k < n; ++k) {
            // A circle of radius 0 gets no votes, since the strict comparison with 0 fails.
            const bool in = std::abs(pointNorm(points[k] - circle.center) - circle.radius) < tolerance * circle.radius;
            these[k] = in ? 1 : 0;
            if (in) ++count;
        }
        if (bestCount < count) {
            best = circle;
            bestCount = count;
            inliers = these;
        }
    }
    return best;
}

Circle fitCircleLeastSquares(const PoolVector<cv::Point2f>& points) {
    const int n = static_cast<int>(points.size());
    if (n <= 2) return Circle();
    cv::Mat A(n, 3, CV_32F);
    cv::Mat b(n, 1, CV_32F);
    for (int k = 0; k < n; ++k) {
        const cv::Point2f& p = points[k];
        float* row = A.ptr<float>(k);
        row[0] = 2.f * p.x;
        row[1] = 2.f * p.y;
        row[2] = -1.f;
        b.at<float>(k) = p.x * p.x + p.y * p.y;
    }
    cv::Mat x;
    cv::solve(A, b, x, cv::DECOMP_NORMAL);
    const float x0 = x.at<float>(0), x1 = x.at<float>(1), x2 = x.at<float>(2);
    // The third unknown stands for x0² + x1² - r². For centre (3, 0) and radius 1 it is 8, and
    // sqrt(9 - 8) gives back 1.
    return Circle(cv::Point2f(x0, x1), std::sqrt(x0 * x0 + x1 * x1 - x2));
}
