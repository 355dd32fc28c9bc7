#pragma once

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <opencv2/core.hpp>

// The rectangles in which the online and the reference image overlap, one in
// each frame: the online image's corners (taken at the origin) are mapped into
// the reference frame, the largest axis-aligned rectangle inside both corner
// diagonals is clipped to the reference image, and its corners are mapped back
// the same way and clipped to onlineImageRect.
void validOverlapRects(const RegistratorBase& registrator, const cv::Rect& onlineImageRect,
                       const cv::Rect& refImageRect, cv::Rect2f& onlineValidRect, cv::Rect2f& refValidRect);
