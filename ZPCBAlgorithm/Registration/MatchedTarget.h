#pragma once

#include <opencv2/core.hpp>

// The result of matching one reference target in the online image. Copies
// share the image data.
struct MatchedTarget {
    bool filtered = false;       // dropped by the offset filter
    cv::Point2f onlineCenter;    // centre in the online image, from the fine search
    cv::Mat onlinePatch;         // copy of the online image under the scaled template
    cv::Point2f refCenter;       // centre of the template in reference pixels
    cv::Mat refTemplate;         // the reference template (shared)
    double score = 0.0;          // best coarse score
    cv::Point maxLoc;            // its position in the search window, online pixels
    cv::Mat scoreMap;            // coarse score map (CV_32F, coarse resolution)
};
