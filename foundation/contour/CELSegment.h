#pragma once

#include "foundation/contour/CELIndex.h"

// A range [begin, end] on one polyline.
struct CELSegment {
    CELIndex begin;
    CELIndex end;

    CELSegment() = default;
    CELSegment(const CELIndex& begin_, const CELIndex& end_) : begin(begin_), end(end_) {}
};
