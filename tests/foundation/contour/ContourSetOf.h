#pragma once

#include "foundation/contour/CELs.h"

#include <opencv2/core/types.hpp>

#include <vector>

namespace celtest {

// A contour set with one contour per point list, ids 0, 1, ...
inline CELs<ClassPageThreadPool> contoursOf(const std::vector<std::vector<cv::Point2f>>& contours) {
    CELs<ClassPageThreadPool> set;
    for (const std::vector<cv::Point2f>& pts : contours) {
        CEL c;
        for (const cv::Point2f& p : pts) c.points.push_back(CELPoint(p));
        set.add(c);
    }
    return set;
}

}  // namespace celtest
