#pragma once

#include "foundation/contour/CEL.h"
#include "pipeline/detectors/DefectSegment.h"

#include <opencv2/core/types.hpp>

#include <vector>

// What a defect record carries of one comparison segment: the online and the
// reference stretch it spans, the reference stretch's length and the area
// enclosed between the two.
struct SegmentStretch {
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> refPoints;
    float length = 0.f;
    float area = 0.f;

    SegmentStretch(const DefectSegment& segment, const CEL& online, const CEL& reference);
};
