/*
 * Keeps copies of three path strings and passes them on, with the station id, when a stage-two or
 * stage-three data set is requested. The constructor opens nothing; StageDataSets does the
 * opening.
 */
#include "platform/offlinedata/PCBOfflineData2.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/StageDataSets.h"

namespace {

// Building a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string here.
std::string orEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

PCBOfflineData2::PCBOfflineData2(const char* path1, const char* path2, const char* path3)
    : path1_(orEmpty(path1)), path2_(orEmpty(path2)), path3_(orEmpty(path3)) {}

PCBOfflineData2::PCBOfflineData2(const PCBOfflineData2& other) = default;

PCBOfflineData2& PCBOfflineData2::operator=(const PCBOfflineData2& other) = default;

PCBOfflineData2::~PCBOfflineData2() = default;

// path1_ is the learn set's name, path2_ its folder and path3_ its result store.
PCBOfflineDataRef PCBOfflineData2::getOfflineData4LearnStageTwo(int stationId) {
    return StageDataSets::openStageTwo(path1_, path2_, path3_, stationId);
}

PCBOfflineDataRef PCBOfflineData2::getOfflineData4LearnStageThree(int stationId) {
    return StageDataSets::openStageThree(path1_, path2_, path3_, stationId);
}
