/*
 * Fits an affine map that pulls outline points onto a circle by gradient descent. The points are
 * first moved into a frame where the circle is the unit circle, the model descends there at a
 * coarse and then a fine rate, and the result is converted back to the input frame. Each descent
 * step estimates its gradient numerically, at the cost of seven loss evaluations over the points.
 */
#include "foundation/models/CircleAffineModel.h"

#include "foundation/geometry/LineGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// In the unit-circle frame the cap is reached at a radial error of about 0.026, or 2.6% of the
// radius. A point well beyond it no longer pulls on the gradient.
const float kLossCap = 0.0007f;
const float kGradientStep = 1e-6f;

// The six parameters in their fixed order, for the loops of the gradient.
float* parameter(CircleAffineModel& m, int i) {
    float* fields[] = {&m.m00, &m.m01, &m.m10, &m.m11, &m.tx, &m.ty};
    return fields[i];
}

cv::Matx33d translation(double x, double y) { return cv::Matx33d(1, 0, x, 0, 1, y, 0, 0, 1); }

cv::Matx33d scaling(double s) { return cv::Matx33d(s, 0, 0, 0, s, 0, 0, 0, 1); }

}  // namespace

float circleAffineLoss(const CircleAffineModel& model, const PoolVector<cv::Point2f>& points, const Circle& circle) {
    if (points.empty()) return 0.f;
    float sum = 0.f;
    for (const cv::Point2f& q : points) {
        const float r = pointNorm(model.apply(q) - circle.center) - circle.radius;
        sum += std::min(r * r, kLossCap);
    }
    return sum / static_cast<float>(points.size());
}

CircleAffineModel circleAffineGradient(const CircleAffineModel& model, const PoolVector<cv::Point2f>& points,
                                       const Circle& circle) {
    const float base = circleAffineLoss(model, points, circle);
    CircleAffineModel gradient;
    for (int i = 0; i < 6; ++i) {
        CircleAffineModel moved = model;
        *parameter(moved, i) += kGradientStep;
        *parameter(gradient, i) = (circleAffineLoss(moved, points, circle) - base) / kGradientStep;
    }
    return gradient;
}

void CircleAffineModel::descend(const PoolVector<cv::Point2f>& points, const Circle& circle, int steps, float rate) {
    if (points.empty()) return;
    for (int s = 0; s < steps; ++s) {
        // The whole gradient is taken before a parameter moves, so all six step from the same
        // model.
        CircleAffineModel gradient = circleAffineGradient(*this, points, circle);
        for (int i = 0; i < 6; ++i) *parameter(*this, i) -= rate * *parameter(gradient, i);
    }
}

cv::Matx23d fitCircleAffine(const PoolVector<cv::Point2f>& points, const cv::Vec3f& circle) {
    const cv::Point2f c(circle[0], circle[1]);
    const float r = circle[2];
    // Normalising divides by the radius; without a positive one there is nothing to fit.
    if (points.empty() || !(r > 0.f) || !std::isfinite(r)) return cv::Matx23d::eye();

    PoolVector<cv::Point2f> normPts;
    normPts.reserve(points.size());
    for (const cv::Point2f& p : points) normPts.push_back((p - c) / r);
    const Circle normCircle(cv::Point2f(0.f, 0.f), 1.f);

    CircleAffineModel model;
    model.descend(normPts, normCircle, 100, 0.3f);
    model.descend(normPts, normCircle, 10, 0.03f);

    const cv::Matx33d M(model.m00, model.m01, model.tx, model.m10, model.m11, model.ty, 0, 0, 1);
    // The product acts from right to left. For circle (10, 20, 5) and a model that only shifts x
    // by 0.1, point (15, 20) becomes (1, 0), then (1.1, 0), then (15.5, 20).
    const cv::Matx33d T = ((translation(c.x, c.y) * scaling(r)) * M) * scaling(1.0 / r) * translation(-c.x, -c.y);
    return cv::Matx23d(T(0, 0), T(0, 1), T(0, 2), T(1, 0), T(1, 1), T(1, 2));
}
