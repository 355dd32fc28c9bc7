#pragma once

#include "platform/offlinedata/OfflineDataExport.h"
#include "platform/offlinedata/PCBOfflineDataRef.h"

#include <memory>
#include <string>

class PCBOfflineDataImpl;

// An opened store from which the data sets of the later learning stages are
// taken. The learning stages open it from the learn set's path3, path1 and
// path2, in that order. Copies share the store's data set.
//
// The stage-two and stage-three sets carry the stage results the host
// stored earlier in the result store (ResultStore); when the store holds no
// fitting result, both getters return an empty handle, which the stages
// report as invalid result data.
class OFFLINEDATA_API PCBOfflineData2 {
public:
    PCBOfflineData2(const char* path1, const char* path2, const char* path3);
    PCBOfflineData2(const PCBOfflineData2& other);
    PCBOfflineData2& operator=(const PCBOfflineData2& other);
    ~PCBOfflineData2();

    PCBOfflineDataRef getOfflineData4LearnStageTwo(int stationId);
    PCBOfflineDataRef getOfflineData4LearnStageThree(int stationId);

private:
    std::string path1_;
    std::string path2_;
    std::string path3_;
    std::shared_ptr<PCBOfflineDataImpl> impl_;
};
