#pragma once

#include <opencv2/core.hpp>

namespace zcv {

// The 256 x 1 CV_32F histogram of one channel of an 8-bit image, as
// cv::calcHist gives it (bin i = count of value i), counted in integer row
// bands on OpenMP threads: the counts do not depend on the thread count.
cv::Mat channelHist(const cv::Mat& image, int channel);

}  // namespace zcv
