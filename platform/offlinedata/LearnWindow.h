#pragma once

#include "platform/offlinedata/PointKey.h"
#include "platform/offlinedata/RefCELs.h"

#include <opencv2/core.hpp>

#include <vector>

// One reference feature of a learn window (a line, a pad, a polygon or a
// connection between two contours, by `type` and `subtype`).
struct LearnFeature {
    int type = 0;
    int subtype = 0;
    std::vector<PointKey> ctrlPoints;  // equal to entries of the window's ctrlPoints
    cv::Point2f refCenter;             // expected circle centre, window-local
    float size = 0.f;                  // expected circle radius
    std::vector<int> circleFlags;      // one per online contour; 1 skips it in the circle fit
    std::vector<int> padFlags;         // all non-zero selects the circle path
    std::vector<cv::Point2f> linePoints;  // window-local; two for one edge, four for two
    float nominalWidth = 0.f;          // line width in reference pixels
};

// One learn window: its rectangle in the reference image, its features and
// its reference contours (window-local) with one control point per key.
struct LearnWindow {
    int regionIndex = 0;
    cv::Rect2f rect;
    std::vector<LearnFeature> features;
    RefCELs cels;
    std::vector<PointKey> ctrlPoints;
};
