/*
 * Hands out the stored stage-one result of a stage-two set as a pointer into the locked data set.
 */
#include "learning/access/PCBLearnStageTwoOfflineDataAccessor.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <typeinfo>

PCBLearnStageTwoOfflineDataAccessor::PCBLearnStageTwoOfflineDataAccessor(const PCBOfflineDataRef& ref)
    : PCBOfflineDataAccessor(ref) {
    expectKind(PCBOfflineDataRef::StageTwoSet);
}

bool PCBLearnStageTwoOfflineDataAccessor::checkValid() const {
    // This overload hides the base one, so the call must name the base class.
    return PCBOfflineDataAccessor::checkValid(typeid(PCBLearnStageTwoOfflineDataAccessor*).name());
}

StageOneResult* PCBLearnStageTwoOfflineDataAccessor::getStageOneResult() { return checkValid() ? &impl_->stageOneResult : nullptr; }
