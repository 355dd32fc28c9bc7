#pragma once

#include <opencv2/core.hpp>

// Result of a binarization, both images of the online image's size (CV_8U).
// binaryMat is 255 where the online pixel is brighter than its smoothed
// threshold; bluredThreshMat is the smoothed threshold map. Both are 0 in the
// padding-wide frame. Copies share the pixel data; moving from a result, or
// assigning a default one, releases it.
struct BinarizationResult {
    cv::Mat binaryMat;
    cv::Mat bluredThreshMat;
};
