#pragma once

#include <vector>

// One group of camera stations and the station that aligns the board for it.
struct StationGroup {
    int alignMode = 0;     // 0 LEFT, 1 RIGHT: the side of the align station
    int alignStation = 0;  // station id that aligns the board for the group
    std::vector<int> members;
    int minificationScale = 1;  // image reduction factor (not part of the result encoding)
};

// Answer of Calibrator::getAlignType.
enum AlignType : int { AlignNone = 0, AlignLeft = 1, AlignRight = 2 };
