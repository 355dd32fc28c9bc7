#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"

#include <string>

// The data sets of the later learning stages, made from the result store:
// a stage-two set (kind 5) holds the stored stage-one result, a stage-three
// set (kind 6) the stored stage-one and stage-two results. The arguments are
// those of PCBOfflineData2: the learn set's name, its folder and its result
// store (the learn-set handle's path3, path1 and path2).
//
// A stored blob counts only when it reads whole and its head names the same
// station, the same set name and the same folder and store (spelled alike,
// or the same existing folders); otherwise, as when nothing is stored, the
// handle is empty and one "error: " line says why.
class StageDataSets {
public:
    static PCBOfflineDataRef openStageTwo(const std::string& setName, const std::string& folder,
                                          const std::string& store, int stationId);
    static PCBOfflineDataRef openStageThree(const std::string& setName, const std::string& folder,
                                            const std::string& store, int stationId);
};
