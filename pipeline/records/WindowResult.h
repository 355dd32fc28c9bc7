#pragma once

#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureDefects.h"
#include "pipeline/records/WindowTransInfo.h"

#include <vector>

// Stage two's result for one window: its geometry and what the detectors
// found on its features (one entry per feature a detector kept).
struct WindowResult {
    WindowTransInfo window;
    std::vector<FeatureDefects> featureDefects;
    std::vector<WindowDefect> windowDefects;
    std::vector<WindowPointDefect> windowPointDefects;
};
