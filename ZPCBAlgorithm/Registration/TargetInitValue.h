#pragma once

#include <opencv2/core.hpp>

// Expected online position of one reference target: the top-left corner of
// its template at online resolution, and the search half-size in x and y
// (only the absolute values count).
struct TargetInitValue {
    TargetInitValue() = default;
    TargetInitValue(cv::Point onlineLoc, cv::Point onlineLocError)
        : onlineLoc(onlineLoc), onlineLocError(onlineLocError) {}

    cv::Point onlineLoc;
    cv::Point onlineLocError;
};
