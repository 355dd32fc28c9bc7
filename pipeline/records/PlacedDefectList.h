#pragma once

#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/WindowTransInfo.h"

#include <vector>

// Defects of the inspection result placed on one window.
struct PlacedDefectList {
    WindowTransInfo window;
    std::vector<PlacedDefect> defects;
};

struct ContourPlacedDefectList {
    WindowTransInfo window;
    std::vector<ContourPlacedDefect> defects;
};
