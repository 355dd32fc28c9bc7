#pragma once

// One row of a size-keyed table of nick/protrusion thresholds; matches a
// key x when lo <= x < hi. A threshold for size s is min(s * ratio, limit).
// The default row (hi 0) is what a look-up yields when no row matches.
struct SizeRangeRow6 {
    float lo = 0.f;
    float hi = 0.f;
    float limit = 3.0f;
    float ratio = 0.33f;
    float third = 0.f;
    float fourth = 0.f;
};
