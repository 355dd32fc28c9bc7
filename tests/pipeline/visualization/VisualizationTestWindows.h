#pragma once

#include "foundation/contour/CEL.h"
#include "pipeline/records/WindowTransInfo.h"

#include <opencv2/core.hpp>

#include <vector>

// A window whose online place is its reference place shifted by `shift`.
WindowTransInfo shiftedWindow(const cv::Rect2f& refRect, cv::Point2f shift);

// A contour through the given points.
CEL celOf(const std::vector<cv::Point2f>& points);

// Pixels of img equal to color.
int countColor(const cv::Mat& img, const cv::Scalar& color);
