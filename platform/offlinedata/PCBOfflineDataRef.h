#pragma once

#include "platform/offlinedata/OfflineDataExport.h"

#include <memory>
#include <string>

class PCBOfflineDataImpl;

// Handle on one loaded data set: the camera station's id, three path
// strings, the data-set kind (4 learn set, 5 stage-two set, 6 stage-three
// set) and shared ownership of the data set. Copies refer to the same data
// set. An empty handle (no data set) is invalid.
//
// Paths of a learn set opened from disk: path1 is its folder, path2 the
// folder of the result store, path3 the set's name.
class OFFLINEDATA_API PCBOfflineDataRef {
public:
    enum Kind { LearnSet = 4, StageTwoSet = 5, StageThreeSet = 6 };

    PCBOfflineDataRef();
    PCBOfflineDataRef(int id, std::string path1, std::string path2, std::string path3, int kind,
                      std::shared_ptr<PCBOfflineDataImpl> impl);
    PCBOfflineDataRef(const PCBOfflineDataRef& other);
    PCBOfflineDataRef& operator=(const PCBOfflineDataRef& other);
    ~PCBOfflineDataRef();

    bool valid() const { return impl != nullptr; }

    int id = 0;
    std::string path1;
    std::string path2;
    std::string path3;
    int kind = 0;
    std::shared_ptr<PCBOfflineDataImpl> impl;
};
