/*
 * Opens a handle as a stage-three set and logs under this class's type name when the handle is
 * empty or of another kind.
 */
#include "learning/PCBLearnStageThreeOfflineDataAccessor.h"

#include <typeinfo>

PCBLearnStageThreeOfflineDataAccessor::PCBLearnStageThreeOfflineDataAccessor(const PCBOfflineDataRef& ref)
    : PCBOfflineDataAccessor(ref) {
    expectKind(PCBOfflineDataRef::StageThreeSet);
}

bool PCBLearnStageThreeOfflineDataAccessor::checkValid() const {
    return PCBOfflineDataAccessor::checkValid(typeid(PCBLearnStageThreeOfflineDataAccessor*).name());
}
