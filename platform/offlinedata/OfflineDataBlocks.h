#pragma once

#include "platform/offlinedata/AlignTargets.h"
#include "platform/offlinedata/BoardRecords.h"
#include "platform/offlinedata/LearnWindow.h"
#include "platform/offlinedata/RefTarget.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <vector>

// The blocks of a learn set. A block's `loaded` tells whether the loader
// filled it; the learning stages test the flags themselves.

// Station calibration: the station JSON (station groups, minification
// scale) and the CCD JSON (CCD geometry).
struct CCDCalibrationInfo {
    bool loaded = false;
    nlohmann::json stationJson;
    nlohmann::json ccdJson;
};

struct ReferenceTargetBlock {
    bool loaded = false;
    AlignTargetSet targets;
};

struct RegistrationTargetBlock {
    bool loaded = false;
    std::vector<RefTarget> targets;
};

// Targets of the complement registration pass; often empty.
struct ComplementTargetBlock {
    std::vector<RefTarget> targets;
};

// The board's conductor image (8-bit, 255 on conductor, 0 on laminate).
struct ReferenceImageBlock {
    cv::Mat image;
};

// 8-bit image over the reference image marking critical areas.
struct CriticalImageBlock {
    cv::Mat image;
};

// Everything placed on the reference image: `pixelValue` is reference pixels
// per length unit; a window's id is its position in `windows`; clearances
// are polygons in reference coordinates.
struct BoardBlock {
    bool loaded = false;
    float pixelValue = 0.f;
    std::vector<BorderMask> borderMasks;
    std::vector<ThresholdRecord> thresholdRecords;
    std::vector<LearnWindow> windows;
    std::vector<std::vector<cv::Point2f>> clearances;
};
