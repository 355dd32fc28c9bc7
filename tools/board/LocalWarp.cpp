/*
 * Sums sine waves with seeded random phases into a smooth shift for a board point. The constructor
 * fixes wavelength and phases, so displacement() then depends on its point alone.
 */
#include "tools/board/LocalWarp.h"

#include "tools/board/Random.h"

#include <algorithm>
#include <cmath>

namespace board {

namespace {
constexpr double kTwoPi = 6.28318530717958647692;
}

LocalWarp::LocalWarp(double amplitude, cv::Size boardSize, uint32_t seed) : amplitude_(amplitude) {
    // Waves twice the board's longer side: a window sees nearly an affine.
    wave_ = kTwoPi / (2.0 * std::max(1, std::max(boardSize.width, boardSize.height)));
    Random rng(seed * 40503u + 7u);
    for (double& p : phase_) p = rng.uniform(0, kTwoPi);
}

cv::Point2d LocalWarp::displacement(cv::Point2d ref) const {
    if (amplitude_ == 0.0) return cv::Point2d(0, 0);
    const double ax = wave_ * ref.x, ay = wave_ * ref.y;
    const double u = std::sin(ax + phase_[0]) * std::cos(ay + phase_[1]) + std::sin(ax + ay + phase_[2]);
    const double v = std::cos(ax + phase_[3]) * std::sin(ay + phase_[0]) + std::sin(ax - ay + phase_[1]);
    // u and v each add two terms of size at most 1, so halving keeps the shift within the
    // amplitude: 3.0 gives -3.0 to 3.0.
    return cv::Point2d(0.5 * amplitude_ * u, 0.5 * amplitude_ * v);
}

}  // namespace board
