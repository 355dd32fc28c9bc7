#pragma once

#include <opencv2/core.hpp>

// One registration target of the offline reference data set: an 8-bit
// template cut from the reference image (0 background, 255 pattern) and the
// position of its top-left corner in reference pixels. The loader fills
// further fields; registration reads only these two.
struct RefTarget {
    cv::Point refLoc;
    cv::Mat templateImage;
    cv::Size areaSize;  // the extent the loader gives the target; registration does not read it
};
