#include "learning/flow/PCBLearningFlow.h"

// Stage two so far runs its common course: the checks, the learn parameters
// and the schedule. Its own steps are not wired yet, so it never reports 2.
void PCBLearningFlow::learnStageTwo() {
    stageTwoResult = StageTwoResult();
    beginStage(kStageTwo);
    if (!checkLearnSet() || !checkCalibration() || !checkImage() || !checkReferenceData()) {
        stageTwoResult.status = status;
        return;
    }
    if (buildParams(StageOneResult())) schedule();
    stageTwoResult.status = status;
}
