/*
 * Hands out the stored results of both earlier stages from a stage-three set, as pointers into the
 * locked data set.
 */
#include "learning/access/PCBLearnStageThreeOfflineDataAccessor.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <typeinfo>

PCBLearnStageThreeOfflineDataAccessor::PCBLearnStageThreeOfflineDataAccessor(const PCBOfflineDataRef& ref)
    : PCBOfflineDataAccessor(ref) {
    expectKind(PCBOfflineDataRef::StageThreeSet);
}

bool PCBLearnStageThreeOfflineDataAccessor::checkValid() const {
    return PCBOfflineDataAccessor::checkValid(typeid(PCBLearnStageThreeOfflineDataAccessor*).name());
}

// A handle of another kind still leaves impl_ non-null, so validity decides here, not the pointer.
StageOneResult* PCBLearnStageThreeOfflineDataAccessor::getStageOneResult() { return checkValid() ? &impl_->stageOneResult : nullptr; }

StageTwoResult* PCBLearnStageThreeOfflineDataAccessor::getStageTwoResult() { return checkValid() ? &impl_->stageTwoResult : nullptr; }
