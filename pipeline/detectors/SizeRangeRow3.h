#pragma once

// One row of a size-keyed table of allowed relative size changes; matches
// a key x when lo <= x < hi. The default row (hi 0) is what a look-up
// yields when no row matches.
struct SizeRangeRow3 {
    float lo = 0.f;
    float hi = 0.f;
    float ratio = 0.33f;
};
