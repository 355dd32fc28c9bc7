#pragma once

#include "platform/offlinedata/OptionalValue.h"
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Stretching/ColorWeight.h"
#include "ZPCBAlgorithm/Stretching/PanelStats.h"
#include "ZPCBAlgorithm/Binarization/Binarization.h"
#include "learning/results/LearnParamBlocks.h"
#include "learning/results/StageResultParts.h"
#include "learning/results/StationGroup.h"

#include <opencv2/core.hpp>

#include <vector>

// What stage two learned. `status` is the stage's own final status.
struct StageTwoResult {
    LearnResultHeader header;
    StationGroup up;
    StationGroup down;
    int status = 0;
    EtchInfo etch;
    int colorMode = 0;  // the run's stretching mode
    ColorWeight colorWeight{1.f, 0.f, 0.f, 0.f, 1.f};
    GainBias gainBias;
    float reservedFloat = 0.f;
    Binarization::Params binarization;
    GrayLevels grayLevels;
    PanelStats panelStats;
    cv::Vec3d conRgb{0, 0, 0};
    cv::Vec3d lamRgb{0, 0, 0};
    OptionalValue<std::vector<PairedTarget>> registrationPairs;  // loaded by stage three
};
