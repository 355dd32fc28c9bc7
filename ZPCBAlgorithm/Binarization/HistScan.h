#pragma once

#include <opencv2/core.hpp>

namespace zcv {
namespace binarization {

// Scans over gray-level histograms (256 x 1 CV_32F, row i = count of gray i).
// Every range is clipped to 0..255 first, so no scan reads outside the
// histogram whatever gray levels the parameters put the range at.

constexpr int kGrayLevels = 256;

// Count of gray level i; 0 outside 0..255, where no pixel lies.
float histBin(const cv::Mat& hist, int i);

// Lowest gray level in [begin, end) with the largest (smallest) count, as
// cv::minMaxLoc reports it on that row range; -1 when the clipped range is
// empty.
int firstMaxLoc(const cv::Mat& hist, int begin, int end);
int firstMinLoc(const cv::Mat& hist, int begin, int end);

// A level parameter truncated toward zero like a cast to int, saturated far
// outside the gray range (NaN gives 0) so that the conversion and the sums
// built on it stay defined.
int truncLevel(double value);

}  // namespace binarization
}  // namespace zcv
