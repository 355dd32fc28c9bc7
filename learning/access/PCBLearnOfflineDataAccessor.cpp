/*
 * Gives pointers to the blocks of a learn set, straight into the data set held by the base
 * accessor and without a copy. The base constructor locks the data set before the kind is checked,
 * so a handle of another kind leaves the accessor locked but not valid. Each getter goes through
 * checkValid before it touches the data.
 */
#include "learning/access/PCBLearnOfflineDataAccessor.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <typeinfo>

PCBLearnOfflineDataAccessor::PCBLearnOfflineDataAccessor(const PCBOfflineDataRef& ref)
    : PCBOfflineDataAccessor(ref) {
    expectKind(PCBOfflineDataRef::LearnSet);
}

bool PCBLearnOfflineDataAccessor::checkValid() const {
    return PCBOfflineDataAccessor::checkValid(typeid(PCBLearnOfflineDataAccessor*).name());
}

CCDCalibrationInfo* PCBLearnOfflineDataAccessor::getCCDCalibrationInfo() {
    // The check must come before impl_ is used, which is null for an empty handle.
    return checkValid() ? &impl_->ccdCalibration : nullptr;
}

ReferenceTargetBlock* PCBLearnOfflineDataAccessor::getReferenceTargets() {
    return checkValid() ? &impl_->referenceTargets : nullptr;
}

RegistrationTargetBlock* PCBLearnOfflineDataAccessor::getRegistrationTargets() {
    return checkValid() ? &impl_->registrationTargets : nullptr;
}

ComplementTargetBlock* PCBLearnOfflineDataAccessor::getComplementTargets() {
    return checkValid() ? &impl_->complementTargets : nullptr;
}

ReferenceImageBlock* PCBLearnOfflineDataAccessor::getReferenceImage() {
    return checkValid() ? &impl_->referenceImage : nullptr;
}

CriticalImageBlock* PCBLearnOfflineDataAccessor::getCriticalImage() {
    return checkValid() ? &impl_->criticalImage : nullptr;
}

BoardBlock* PCBLearnOfflineDataAccessor::getBoardInfo() { return checkValid() ? &impl_->board : nullptr; }

OfflineLearnParams* PCBLearnOfflineDataAccessor::getLearnParams() {
    return checkValid() ? &impl_->learnParams : nullptr;
}
