#pragma once

#include "foundation/geometry/Circle.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core.hpp>

// Six affine parameters applied to q as (m00 q.x + m01 q.y + tx, m10 q.x + m11 q.y + ty);
// identity by default. The same record carries the loss gradient.
struct CircleAffineModel {
    float m00 = 1.f;
    float m01 = 0.f;
    float m10 = 0.f;
    float m11 = 1.f;
    float tx = 0.f;
    float ty = 0.f;

    cv::Point2f apply(const cv::Point2f& q) const {
        return cv::Point2f(m00 * q.x + m01 * q.y + tx, m10 * q.x + m11 * q.y + ty);
    }

    // Plain gradient descent on circleAffineLoss; nothing happens for no points.
    void descend(const PoolVector<cv::Point2f>& points, const Circle& circle, int steps, float rate);
};

// Mean squared radial error of the mapped points against the circle, each
// point's term capped at 0.0007 so that far points count as constant; 0 for no points.
float circleAffineLoss(const CircleAffineModel& model, const PoolVector<cv::Point2f>& points, const Circle& circle);

// Forward-difference gradient of the loss (step 1e-6) in parameter order.
CircleAffineModel circleAffineGradient(const CircleAffineModel& model, const PoolVector<cv::Point2f>& points,
                                       const Circle& circle);

// The 2x3 transform that carries the outline points onto the circle
// (centre x, centre y, radius): p maps to c + r * model((p - c) / r). Identity
// for no points or a radius that is not positive.
cv::Matx23d fitCircleAffine(const PoolVector<cv::Point2f>& points, const cv::Vec3f& circle);
