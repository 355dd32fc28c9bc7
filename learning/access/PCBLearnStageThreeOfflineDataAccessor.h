#pragma once

#include "learning/access/PCBOfflineDataAccessor.h"

struct StageOneResult;
struct StageTwoResult;

// Accessor on a stage-three set (kind 6), which carries the stored stage-one
// and stage-two results.
class PCBLearnStageThreeOfflineDataAccessor : public PCBOfflineDataAccessor {
public:
    explicit PCBLearnStageThreeOfflineDataAccessor(const PCBOfflineDataRef& ref);

    bool checkValid() const;

    StageOneResult* getStageOneResult();
    StageTwoResult* getStageTwoResult();
};
