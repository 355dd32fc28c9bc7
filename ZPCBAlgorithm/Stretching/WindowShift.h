#pragma once

#include <opencv2/core.hpp>

namespace zcv {

// Coarse-to-fine search for the shift that best aligns an online window with a
// reference window by the sum of absolute differences: 25 positions at half
// resolution, then 9 at full resolution around twice the coarse result. Both
// windows have the same even size, at least 14 x 14. Returns the shift, -5..+5
// on each axis, at which the online content lies relative to the reference;
// ties keep the first position in scan order.
cv::Point searchWindowShift(const cv::Mat& win, const cv::Mat& refWin);

// Rounds a rectangle's width and height down to even numbers, keeping its
// top-left corner (the half-scale search needs even sizes).
cv::Rect evenSizedRect(const cv::Rect& rect);

}  // namespace zcv
