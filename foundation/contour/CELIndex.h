#pragma once

#include <cmath>

// A position on a polyline: vertex `index` plus the fraction `t` of the way to
// vertex index + 1. {i, 0} is vertex i itself; t is not clamped. The markers
// for a missing position are {-1, 0} and {-1, -1}. Validity does not look at
// any polyline, so a valid position may still lie past its end.
struct CELIndex {
    int index = -1;
    float t = 0.0f;

    CELIndex() = default;
    CELIndex(int index_, float t_) : index(index_), t(t_) {}

    bool isValid() const { return index >= 0 && !std::isnan(t); }
};

// Lexicographic order: by index, then by t. A NaN t compares unequal to all.
inline bool operator<(const CELIndex& a, const CELIndex& b) {
    return a.index < b.index || (a.index == b.index && a.t < b.t);
}
inline bool operator>(const CELIndex& a, const CELIndex& b) { return b < a; }
inline bool operator<=(const CELIndex& a, const CELIndex& b) {
    return a.index < b.index || (a.index == b.index && a.t <= b.t);
}
inline bool operator>=(const CELIndex& a, const CELIndex& b) { return b <= a; }
inline bool operator==(const CELIndex& a, const CELIndex& b) { return a.index == b.index && a.t == b.t; }
inline bool operator!=(const CELIndex& a, const CELIndex& b) { return !(a == b); }
