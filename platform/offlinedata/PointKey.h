#pragma once

// A control point's position as the learn data gives it. It serves only as
// an exact key: equal when both floats compare equal, ordered by x, then y.
struct PointKey {
    PointKey() = default;
    PointKey(float x, float y) : x(x), y(y) {}

    float x = 0.f;
    float y = 0.f;
};

inline bool operator==(const PointKey& a, const PointKey& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const PointKey& a, const PointKey& b) { return !(a == b); }
inline bool operator<(const PointKey& a, const PointKey& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}
