#include "platform/offlinedata/StageDataSets.h"

#include "platform/offlinedata/ErrorLine.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/results/ResultBlob.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

const char* const kTag = "PCBOfflineData2";

// Holds references, so a key must not outlive the strings it was made from; here it lives within
// one open call.
struct StoreKey {
    const std::string& setName;
    const std::string& folder;
    const std::string& store;
    int stationId;
};

PCBOfflineDataRef refuse(const std::string& what) {
    ErrorLine::report(kTag, what);
    return PCBOfflineDataRef();
}

// The host may spell a folder otherwise from one stage to the next
// ("learnset", "./learnset", an absolute path, a link): the same string or
// the same existing folder.
bool sameFolder(const std::string& stored, const std::string& given) {
    if (stored == given) return true;
    std::error_code ec;
    return std::filesystem::equivalent(stored, given, ec) && !ec;
}

// Reads the stored blob of one stage into result; an empty string on
// success, else what is wrong with it.
template <class R>
std::string loadStored(const StoreKey& key, int tag, R& result) {
    const std::string which = "stage-" + std::to_string(tag) + " result of " + key.setName + " station " +
                              std::to_string(key.stationId);
    const cv::Mat blob = ResultStore(key.store).get(tag, key.setName, key.stationId);
    if (blob.empty()) return "no stored " + which;
    PCBOfflineDataRef head;
    if (!ResultBlob::decode(blob, head, result)) return "stored " + which + " is malformed";
    // The blob carries the learn set's reference: id, folder, store and name.
    if (head.id != key.stationId || !sameFolder(head.path1, key.folder) || !sameFolder(head.path2, key.store) ||
        head.path3 != key.setName)
        return "stored " + which + " belongs to another data set";
    return std::string();
}

PCBOfflineDataRef handle(const StoreKey& key, int kind, std::shared_ptr<PCBOfflineDataImpl> impl) {
    // The order matters: folder, store and set name become path1, path2 and path3, the same
    // pairing loadStored checks.
    return PCBOfflineDataRef(key.stationId, key.folder, key.store, key.setName, kind, std::move(impl));
}

}  // namespace

PCBOfflineDataRef StageDataSets::openStageTwo(const std::string& setName, const std::string& folder,
                                              const std::string& store, int stationId) {
    const StoreKey key{setName, folder, store, stationId};
    auto impl = std::make_shared<PCBOfflineDataImpl>();
    const std::string problem = loadStored(key, ResultBlob::StageOne, impl->stageOneResult);
    if (!problem.empty()) return refuse(problem);
    return handle(key, PCBOfflineDataRef::StageTwoSet, std::move(impl));
}

PCBOfflineDataRef StageDataSets::openStageThree(const std::string& setName, const std::string& folder,
                                                const std::string& store, int stationId) {
    const StoreKey key{setName, folder, store, stationId};
    auto impl = std::make_shared<PCBOfflineDataImpl>();
    std::string problem = loadStored(key, ResultBlob::StageOne, impl->stageOneResult);
    // Runs only when stage one loaded, so the first problem is the one reported.
    if (problem.empty()) problem = loadStored(key, ResultBlob::StageTwo, impl->stageTwoResult);
    if (!problem.empty()) return refuse(problem);
    return handle(key, PCBOfflineDataRef::StageThreeSet, std::move(impl));
}
