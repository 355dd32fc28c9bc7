#pragma once

#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureCodes.h"

#include <vector>

// The defects the detectors found on one feature. Each detector appends to
// its own list only.
struct FeatureDefects {
    int type = 0;                           // the feature's type
    int subtype = feature::kSquareSubtype;  // the feature's subtype
    std::vector<PadDefect> padDefects;
    std::vector<LineDefect> lineDefects;
    std::vector<FeatureExtraDefect> extraDefects;
    std::vector<PolygonDefect> polygonDefects;
};
