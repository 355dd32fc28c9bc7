#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

namespace board {

// A smooth displacement field laid over the panel placement, like the
// stretch of a real laminate: two waves per axis, each twice the board's
// longer side, so that it bends slowly across windows. displacement() is in online pixels
// and stays within the amplitude in each axis; the default warp is zero.
class LocalWarp {
public:
    LocalWarp() = default;
    LocalWarp(double amplitude, cv::Size boardSize, uint32_t seed);

    // The displacement, online pixels, at a reference point.
    cv::Point2d displacement(cv::Point2d ref) const;
    double amplitude() const { return amplitude_; }

private:
    double amplitude_ = 0.0;
    double wave_ = 1.0;  // radians per reference pixel, both axes
    double phase_[4] = {0, 0, 0, 0};
};

}  // namespace board
