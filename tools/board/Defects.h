#pragma once

#include "tools/board/BoardModel.h"
#include "tools/board/BoardPainter.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace board {

// One defect drawn into the online image only. `window` indexes the learn
// windows, `feature` the window's features; `ref` is the defect's place in
// reference pixels. Nicks and protrusions give depth and length; size
// defects the reference and the drawn size (width or radius).
struct InjectedDefect {
    std::string kind;
    int code = 0;
    int window = -1;
    int feature = -1;
    cv::Point2d ref;
    double depth = 0.0;
    double length = 0.0;
    double refSize = 0.0;
    double size = 0.0;
};

// The defect kinds in the order in which a count of n picks the first n.
const std::vector<std::string>& defectKinds();

// Chooses and applies up to `count` defects (-1 one of each kind) to the
// board's motifs; returns the fills of the online board and the defects.
std::vector<Fill> defectiveFills(const BoardModel& board, int count, uint32_t seed,
                                 std::vector<InjectedDefect>& defects);

}  // namespace board
