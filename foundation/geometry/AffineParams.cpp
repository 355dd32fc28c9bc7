/*
 * Does arithmetic on six affine parameters entry by entry and converts them to a matrix or text.
 * Scaling and subtraction treat the entries as plain numbers and do not compose transforms.
 */
#include "foundation/geometry/AffineParams.h"

// A factor of 0 gives all zeros, not the identity.
AffineParams AffineParams::operator*(float f) const {
    AffineParams r;
    r.sx = sx * f;
    r.sy = sy * f;
    r.shx = shx * f;
    r.shy = shy * f;
    r.tx = tx * f;
    r.ty = ty * f;
    return r;
}

AffineParams AffineParams::operator-(const AffineParams& o) const {
    AffineParams r = *this;
    r -= o;
    return r;
}

AffineParams& AffineParams::operator-=(const AffineParams& o) {
    sx -= o.sx;
    sy -= o.sy;
    shx -= o.shx;
    shy -= o.shy;
    tx -= o.tx;
    ty -= o.ty;
    return *this;
}

cv::Matx23d AffineParams::toMatx() const { return cv::Matx23d(sx, shx, tx, shy, sy, ty); }

std::string AffineParams::toString() const {
    return "[" + std::to_string(sx) + ", " + std::to_string(sy) + ", " + std::to_string(tx) + ", " +
           std::to_string(ty) + "]";
}
