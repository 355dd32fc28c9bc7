#pragma once

#include "foundation/contour/CELIndex.h"

// A thin stretch of a contour: begin..end (begin after end means the stretch
// runs through the closing vertex of a closed contour), with middle the anchor
// from which begin and end are placed. `value` is carried along untouched by
// the contour code.
struct FixedThinInfo {
    CELIndex begin{-1, 0.0f};
    CELIndex middle{-1, 0.0f};
    CELIndex end{-1, 0.0f};
    float value = 0.0f;
};
