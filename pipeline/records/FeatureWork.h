#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core.hpp>

#include <vector>

// What the detectors measured on one feature; every point is in window-local
// reference coordinates.

// Written by the line detector.
struct LineMeasure {
    PoolVector<cv::Point2f> edge0;         // points on the first edge, in pairs
    PoolVector<cv::Point2f> edge1;         // points on the second edge, in pairs
    PoolVector<cv::Point2f> defectPoints;  // each defect's run inserted at the front
    float width = 0.f;
    float angle = 0.f;  // degrees
};

// Written by the circle detectors.
struct MatchRecord {
    PoolVector<cv::Point2f> points;      // contour points used for the fit, one per mate
    PoolVector<cv::Point2f> mates;       // centre proposed by each mate
    std::vector<unsigned char> flags;    // mate within the last inlier radius
    cv::Point2f center{0.f, 0.f};
    float radius = 0.f;  // -1 on the circle-pad contour path
    bool fitted = false;
    cv::Matx23d affine = cv::Matx23d::zeros();  // the circle-pad fit of the pad contours
    PoolVector<cv::Point2f> mappedPoints;        // points of reported pad defects
};

// Written by the polygon detector.
struct MeasurePoints {
    PoolVector<cv::Point2f> measureFirst;
    PoolVector<cv::Point2f> measureSecond;
    PoolVector<cv::Point2f> defectFirst;
    PoolVector<cv::Point2f> defectLast;
};

struct FeatureWork {
    LineMeasure lineMeasure;
    MatchRecord match;
    MeasurePoints measurePoints;
};
