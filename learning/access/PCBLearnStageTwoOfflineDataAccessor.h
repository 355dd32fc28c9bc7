#pragma once

#include "learning/access/PCBOfflineDataAccessor.h"

struct StageOneResult;

// Accessor on a stage-two set (kind 5), which carries the stored stage-one
// result.
class PCBLearnStageTwoOfflineDataAccessor : public PCBOfflineDataAccessor {
public:
    explicit PCBLearnStageTwoOfflineDataAccessor(const PCBOfflineDataRef& ref);

    bool checkValid() const;

    StageOneResult* getStageOneResult();
};
