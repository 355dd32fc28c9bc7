#pragma once

#include "foundation/contour/CELIndex.h"

// One deviating stretch found by the contour comparison: its bounds on both
// contours and its largest deviation (at least 0). Begin lies before end in
// contour order; on a closed contour a stretch across the closing vertex has
// begin after end.
struct DefectSegment {
    CELIndex refBegin{-1, 0.f};
    CELIndex refEnd{-1, 0.f};
    CELIndex onlineBegin{-1, 0.f};
    CELIndex onlineEnd{-1, 0.f};
    float depth = 0.f;
};
