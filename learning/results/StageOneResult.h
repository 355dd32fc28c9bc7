#pragma once

#include "learning/results/LearnParamBlocks.h"
#include "learning/results/StageResultParts.h"
#include "learning/results/StationGroup.h"

// What stage one learned. `status` is the stage's own final status: the stage
// writes it when it ends, so a blob fetched later still carries it.
struct StageOneResult {
    LearnResultHeader header;
    StationGroup up;
    StationGroup down;
    int status = 0;
    int imageCols = 0;  // columns of the minified input image
    int reserved = 0;
    double refPixelSize = 0.0;  // 1 / the board's pixel value
    double xOffset = 0.0;       // the calibrator's x offset
    MatchPair match;            // corner-target match of the normal polarity
};
