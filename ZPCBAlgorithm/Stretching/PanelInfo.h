#pragma once

#include <opencv2/core.hpp>

class RegistratorBase;

// Overlap of a board panel in the reference image (refRect, width and height
// multiples of 4) and in the online image (onlineRect).
struct PanelInfo {
    cv::Rect refRect;
    cv::Rect onlineRect;
};

namespace zcv {

// Maps the online image's corners to the reference, clips their bounds to the
// reference image (refRect: trimmed down to multiples of 4) and maps the
// untrimmed rectangle's corners back (onlineRect: clipped to the online image).
// Prints both rectangles on standard output. Shared by the stretching and the
// binarization panels, which overlap the two images the same way.
PanelInfo findPanelInfo(const cv::Size& onlineSize, const cv::Size& refSize, RegistratorBase& mapper);

}  // namespace zcv
