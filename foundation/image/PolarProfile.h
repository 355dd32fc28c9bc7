#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

#include <utility>

// The radius of a set of reference contours as a function of the angle
// around the centre of their bounding box, sampled at every reference point
// (points exactly at the centre are skipped) and interpolated linearly in
// angle. Angles are radians in [0, 2 pi), from +x towards +y.
class PolarProfile {
public:
    // (angle, radius).
    using Sample = std::pair<float, float>;

    cv::Point2f centre{0.0f, 0.0f};
    // Sorted by angle, with a wrap copy at each end: the last sample 2 pi
    // lower in front, the first 2 pi higher behind.
    PoolVector<Sample> samples;
    // The largest radius; the lowest float when every point was at the centre.
    float maxRadius = 0.0f;

    PolarProfile() = default;
    explicit PolarProfile(const CELs<ClassPageThreadPool>& ref);

    bool isValid() const { return !samples.empty(); }

    // The angle of p (relative to the centre) and the profile's radius there;
    // (0, 0) for an empty profile.
    Sample predict(const cv::Point2f& p) const;
    // The radius alone at (x, y) relative to the centre; 0 for an empty profile.
    float predict(float x, float y) const;
};
