#pragma once

#include "pipeline/detectors/SizeRangeRow3.h"
#include "pipeline/detectors/SizeRangeRow6.h"

#include <vector>

// The row of a size-keyed table for `key`: the first matching row whole,
// with every value lowered to the minimum over all later matching rows; the
// default row when none matches.
SizeRangeRow6 selectGroup(const std::vector<SizeRangeRow6>& rows, float key);
SizeRangeRow3 selectGroup(const std::vector<SizeRangeRow3>& rows, float key);
