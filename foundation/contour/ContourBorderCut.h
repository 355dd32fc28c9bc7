#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core.hpp>

#include <vector>

// Removes the stretches where a closed contour runs along the border of the
// image (of the given size) it was found in, so that a crop edge is never
// taken for a conductor edge. Each contour is a cv::Mat of cv::Point as
// cv::findContours returns it. A border run counts only from four points on.
// Output: the remaining open pieces, each starting with the last point of one
// border run and ending with the first point of the next; a contour without
// runs gives itself closed (first point repeated at the end); a contour wholly
// on the border, or one that is not a list of integer points, gives nothing.
// ids holds the source contour's index per piece. Both outputs are cleared first.
void cutContoursAtBorder(const std::vector<cv::Mat>& contours, cv::Size size,
                         PoolVector<PoolVector<cv::Point>>& segments, PoolVector<int>& ids);
