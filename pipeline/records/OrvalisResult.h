#pragma once

#include "pipeline/records/WindowResult.h"
#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/PlacedDefectList.h"

#include <cstdint>
#include <vector>

struct BoardDefectList {
    std::vector<BoardDefect> defects;
};

// Groups of defect codes the inspection side works with; the learning
// library only carries the defaults.
struct DefectTypeGroups {
    double valueA = 0.0;
    int valueB = 2;
    std::vector<std::vector<int>> groups{{20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                                         {5, 4, 3, 2, 1},
                                         {15},
                                         {10, 11, 12, 13, 14},
                                         {6, 7, 8, 9},
                                         {16, 17, 18},
                                         {19}};
};

// Inspection result of one board. Stage two fills `windows`; every other
// field keeps its default in the learning library.
struct OrvalisResult {
    int head = 0;
    std::uint64_t windowsExtra = 0;
    std::vector<WindowResult> windows;
    std::uint64_t placedExtra = 0;
    std::vector<PlacedDefectList> placedLists;
    std::uint64_t contourPlacedExtra = 0;
    std::vector<ContourPlacedDefectList> contourPlacedLists;
    BoardDefectList boardDefects;
    double boardValue = 0.0;
    DefectTypeGroups typeGroups;
};
