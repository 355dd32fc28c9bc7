#pragma once

#include <opencv2/core.hpp>

namespace zcv {

// Rising transitions of a CV_8U image, as doubles.

// Pixels greater than their left neighbour, over all rows.
double rowGradSum(cv::Mat src);

// Pixels greater than the pixel above them, over all rows but the first.
double colGradSum(cv::Mat src);

// rowGradSum over one row drawn from each full block of `interval` rows.
// The draws come from a generator seeded the same way on every call, so
// the same image always gives the same value. interval >= 1.
double randomRowGradSum(cv::Mat src, int interval);

}  // namespace zcv
