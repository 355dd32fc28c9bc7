/*
 * Decides whether a set of contours runs round a common centre like a circle, and fits such a
 * window with a dedicated solver in place of the general affine estimate. The test uses the points
 * of all contours in stored order, with their mean as the centre.
 */
#include "foundation/geometry/AffineTransformer.h"
#include "foundation/models/CircleLikeModelSolver2.h"
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "pipeline/visualization/Visualization.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// a comes before b in the cyclic order of polar angles.
bool before(float a, float b) {
    // The raw difference can jump by a full turn at the ±pi seam. From 3.0 to -3.0 it is -6.0,
    // which becomes 0.28, so 3.0 comes first. Equal angles give false.
    float d = b - a;
    if (d > kPi) {
        d -= kTwoPi;
    } else if (d < -kPi) {
        d += kTwoPi;
    }
    return d > 0.f;
}

}  // namespace

cv::Matx23d MicroRegistrationMatcher::estimateCircleLikeAffine(const Contours& online, const Contours& reference,
                                                               bool show) const {
    if (show) {
        Visualization().showMicroRegistration(reference, online, {}, {}, 16.f);
        std::printf("\n");
    }
    CircleLikeModelSolver2 solver(2.f * params.circleTolerance, reference, online);
    solver.solve(show);
    // The model maps online onto reference, although the solver takes reference first.
    const cv::Matx23d result = solver.getModel();
    if (show) {
        Visualization().showMicroRegistration(reference, transformed(result, online), {}, {}, 16.f);
        std::printf("\n");
    }
    return result;
}

bool MicroRegistrationMatcher::isCircleLike(const Contours& contours) const {
    std::vector<cv::Point2f> positions, dirs;
    for (const CEL& c : contours) {
        for (const CELPoint& p : c.points) {
            positions.push_back(p.pos);
            dirs.push_back(p.dir);
        }
    }
    const size_t n = positions.size();
    if (n < 2) return false;
    cv::Point2f centre(0.f, 0.f);
    for (const cv::Point2f& p : positions) centre += p;
    centre /= static_cast<float>(n);

    std::vector<float> angles(n), tangents(n);
    for (size_t i = 0; i < n; ++i) {
        angles[i] = atan2f(positions[i].y - centre.y, positions[i].x - centre.x);
        tangents[i] = atan2f(dirs[i].y, dirs[i].x);
    }
    // The points must run round the centre in one sense without turning back.
    const bool forward = before(angles[0], angles[1]);
    for (size_t j = 1; j < n; ++j) {
        if (before(angles[j - 1], angles[j]) != forward) return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Reducing by pi makes both senses of travel acceptable: a tangent a quarter turn either
        // side of the radius ends near pi/2. Angle 3.0 with tangent -1.5 gives 4.5, then 1.36, a
        // deviation of 0.21.
        float delta = std::fabs(angles[i] - tangents[i]);
        while (delta > kPi) delta -= kPi;
        if (std::fabs(delta - kPi / 2) > params.maxRadialDeviation) return false;
    }
    return true;
}
