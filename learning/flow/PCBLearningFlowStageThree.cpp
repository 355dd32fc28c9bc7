#include "learning/flow/PCBLearningFlow.h"

// Stage three so far runs its common course: the checks, the learn parameters
// and the schedule. Its own steps are not wired yet, so it never reports 2.
void PCBLearningFlow::learnStageThree() {
    stageThreeResult = StageThreeResult();
    beginStage(kStageThree);
    if (!checkLearnSet() || !checkCalibration() || !checkImage() || !checkReferenceData()) {
        stageThreeResult.status = status;
        return;
    }
    if (buildParams(StageOneResult())) schedule();
    stageThreeResult.status = status;
}
