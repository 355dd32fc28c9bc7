#pragma once

#include <cmath>

// Pixel arithmetic of the views. Source points come from measurements and may
// be far outside any canvas (or not numbers at all); they are clamped to a
// range that OpenCV's drawing still clips safely, so no conversion overflows.
namespace canvas {

constexpr double kPixelLimit = 1 << 22;

inline double clampPixel(double v) {
    if (std::isnan(v)) return -kPixelLimit;
    return v < -kPixelLimit ? -kPixelLimit : (v > kPixelLimit ? kPixelLimit : v);
}

// Nearest integer, halves away from zero.
inline int roundAway(double v) { return static_cast<int>(std::round(clampPixel(v))); }

// Nearest integer, halves to even.
inline int roundEven(double v) { return static_cast<int>(std::nearbyint(clampPixel(v))); }

inline bool usableScale(float scale) { return std::isfinite(scale) && scale > 0.f; }

// A canvas side the views are willing to allocate.
inline bool sideFits(double side, int maxSide) { return side >= 1.0 && side <= maxSide; }

}  // namespace canvas
