#pragma once

#include "learning/access/PCBOfflineDataAccessor.h"

struct BoardBlock;
struct CCDCalibrationInfo;
struct ComplementTargetBlock;
struct CriticalImageBlock;
struct OfflineLearnParams;
struct ReferenceImageBlock;
struct ReferenceTargetBlock;
struct RegistrationTargetBlock;

// Accessor on a learn set (kind 4). Each getter returns its block, or logs
// and returns null when the accessor is not valid. A returned pointer stays
// usable while the data set lives; the lock guards it only while the
// accessor does.
class PCBLearnOfflineDataAccessor : public PCBOfflineDataAccessor {
public:
    explicit PCBLearnOfflineDataAccessor(const PCBOfflineDataRef& ref);

    bool checkValid() const;

    CCDCalibrationInfo* getCCDCalibrationInfo();
    ReferenceTargetBlock* getReferenceTargets();
    RegistrationTargetBlock* getRegistrationTargets();
    ComplementTargetBlock* getComplementTargets();
    ReferenceImageBlock* getReferenceImage();
    CriticalImageBlock* getCriticalImage();
    BoardBlock* getBoardInfo();
    OfflineLearnParams* getLearnParams();
};
