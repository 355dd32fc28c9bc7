#pragma once

#include <opencv2/core/matx.hpp>

#include <string>

// Six affine parameters: x' = sx x + shx y + tx, y' = shy x + sy y + ty.
// Identity by default.
struct AffineParams {
    float sx = 1.0f;
    float sy = 1.0f;
    float shx = 0.0f;  // weight of y in x'
    float shy = 0.0f;  // weight of x in y'
    float tx = 0.0f;
    float ty = 0.0f;

    AffineParams operator*(float f) const;
    AffineParams operator-(const AffineParams& o) const;
    AffineParams& operator-=(const AffineParams& o);

    // [[sx, shx, tx], [shy, sy, ty]].
    cv::Matx23d toMatx() const;
    // "[sx, sy, tx, ty]" with six decimals each.
    std::string toString() const;
};
