#pragma once

#include "foundation/contour/CELIndex.h"

// A position in a contour set: the contour's id (not its position in the set)
// and the position on that contour. The missing position is {-1, {-1, 0}}.
struct CELsIndex {
    int cel = -1;
    CELIndex pos{-1, 0.0f};

    CELsIndex() = default;
    CELsIndex(int cel_, const CELIndex& pos_) : cel(cel_), pos(pos_) {}

    bool isValid() const { return cel >= 0 && pos.isValid(); }
};

// Ordered by contour id, then by position; used as a key of ordered maps.
inline bool operator<(const CELsIndex& a, const CELsIndex& b) {
    return a.cel < b.cel || (a.cel == b.cel && a.pos < b.pos);
}
inline bool operator>(const CELsIndex& a, const CELsIndex& b) { return b < a; }
inline bool operator<=(const CELsIndex& a, const CELsIndex& b) {
    return a.cel < b.cel || (a.cel == b.cel && a.pos <= b.pos);
}
inline bool operator>=(const CELsIndex& a, const CELsIndex& b) { return b <= a; }
inline bool operator==(const CELsIndex& a, const CELsIndex& b) { return a.cel == b.cel && a.pos == b.pos; }
inline bool operator!=(const CELsIndex& a, const CELsIndex& b) { return !(a == b); }
