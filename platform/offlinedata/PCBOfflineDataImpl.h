#pragma once

#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/offlinedata/OfflineDataLock.h"
#include "platform/offlinedata/OfflineLearnParams.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageTwoResult.h"

// One loaded data set of a camera station. Its lock comes first; readers
// take it shared through the learning library's accessors for as long as
// they look at a block, and the loader takes it exclusively only between
// learning calls. A data set stays alive and unchanged while a handle the
// learning library holds refers to it.
//
// The learn set (kind 4) fills the blocks below. The stage-two (kind 5) and
// stage-three (kind 6) sets add the stored stage results between `board` and
// `learnParams`.
class PCBOfflineDataImpl {
public:
    PCBOfflineDataImpl() = default;
    PCBOfflineDataImpl(const PCBOfflineDataImpl&) = delete;
    PCBOfflineDataImpl& operator=(const PCBOfflineDataImpl&) = delete;

    OfflineDataLock lock;
    CCDCalibrationInfo ccdCalibration;
    ReferenceTargetBlock referenceTargets;
    RegistrationTargetBlock registrationTargets;
    ComplementTargetBlock complementTargets;
    ReferenceImageBlock referenceImage;
    CriticalImageBlock criticalImage;
    BoardBlock board;
    StageOneResult stageOneResult;  // stage-two and stage-three sets
    StageTwoResult stageTwoResult;  // stage-three sets
    OfflineLearnParams learnParams;
};
