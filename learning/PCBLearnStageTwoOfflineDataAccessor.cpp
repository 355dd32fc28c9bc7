/*
 * Opens a handle as a stage-two set and logs under this class's type name when the handle is empty
 * or of another kind.
 */
#include "learning/PCBLearnStageTwoOfflineDataAccessor.h"

#include <typeinfo>

PCBLearnStageTwoOfflineDataAccessor::PCBLearnStageTwoOfflineDataAccessor(const PCBOfflineDataRef& ref)
    : PCBOfflineDataAccessor(ref) {
    expectKind(PCBOfflineDataRef::StageTwoSet);
}

bool PCBLearnStageTwoOfflineDataAccessor::checkValid() const {
    return PCBOfflineDataAccessor::checkValid(typeid(PCBLearnStageTwoOfflineDataAccessor*).name());
}
