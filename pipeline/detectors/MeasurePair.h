#pragma once

#include "foundation/contour/CELIndex.h"

// One online point paired with its reference position. `distance` is
// positive when the online point lies on the right of the reference's
// direction of travel (y down); `angle` is the signed angle between the two
// tangents, in radians.
struct MeasurePair {
    float distance = 0.f;
    float angle = 0.f;
    CELIndex refIndex;
    CELIndex onlineIndex;
};
