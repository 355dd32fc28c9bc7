#include "platform/offlinedata/LearnSetFolder.h"

#include "platform/offlinedata/DataSetError.h"
#include "platform/offlinedata/DataSetFolder.h"
#include "platform/offlinedata/ErrorLine.h"
#include "platform/offlinedata/ManifestFormat.h"
#include "platform/offlinedata/ManifestReader.h"
#include "platform/offlinedata/ManifestWriter.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"

#include <fstream>
#include <memory>
#include <shared_mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 64;
constexpr const char* kResults = "results";

// A link in place of the manifest or the result store would read or write
// outside the folder (the store would overwrite files of the same names
// there), so both must be the folder's own entries. A manifest that is not
// a regular file is refused before it is opened: a FIFO would block the open.
void checkOwnEntries(const DataSetFolder& folder) {
    std::error_code ec;
    const fs::file_status entry = fs::symlink_status(folder.root() / manifest::kFile, ec);
    if (fs::is_symlink(entry)) throw DataSetError(std::string(manifest::kFile) + ": a link is refused");
    if (fs::exists(entry) && !fs::is_regular_file(entry)) {
        throw DataSetError(std::string(manifest::kFile) + ": not a regular file");
    }
    const fs::file_status results = fs::symlink_status(folder.root() / kResults, ec);
    if (fs::is_symlink(results)) throw DataSetError(std::string(kResults) + ": a link is refused");
    if (fs::exists(results) && !fs::is_directory(results)) {
        throw DataSetError(std::string(kResults) + ": not a folder");
    }
}

nlohmann::json parseManifest(const DataSetFolder& folder) {
    const fs::path file = folder.root() / manifest::kFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DataSetError(std::string(manifest::kFile) + ": missing or unreadable");
    // Copying and writing JSON values recurse; a deeply nested manifest
    // would overflow the stack, so parsing stops at a depth no record needs.
    const auto depthLimit = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxDepth) {
            throw DataSetError(std::string(manifest::kFile) + ": nested deeper than " + std::to_string(kMaxDepth) +
                               " levels");
        }
        return true;
    };
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value. The DataSetError thrown by the callback still passes through.
    nlohmann::json manifest = nlohmann::json::parse(in, depthLimit, false);
    if (manifest.is_discarded()) throw DataSetError(std::string(manifest::kFile) + ": malformed JSON");
    return manifest;
}

}  // namespace

PCBOfflineDataRef LearnSetFolder::open(const std::string& folder, std::string* error) {
    try {
        const DataSetFolder root(folder);
        checkOwnEntries(root);
        const nlohmann::json manifest = parseManifest(root);
        auto data = std::make_shared<PCBOfflineDataImpl>();
        int stationId = 0;
        std::string name;
        ManifestReader(root).read(manifest, *data, stationId, name);
        if (error != nullptr) error->clear();
        return PCBOfflineDataRef(stationId, folder, (fs::path(folder) / kResults).string(), name,
                                 PCBOfflineDataRef::LearnSet, data);
    } catch (const std::exception& e) {
        ErrorLine::report("LearnSetFolder::open", "learn set \"" + folder + "\": " + e.what(), error);
    }
    return PCBOfflineDataRef();
}

bool LearnSetFolder::write(const PCBOfflineDataRef& ref, const std::string& folder, std::string* error) {
    try {
        if (!ref.valid()) throw DataSetError("no data set to write");
        // The reader refuses such a name: the set could never be opened again.
        if (!ResultStore::isSafeSetName(ref.path3)) {
            throw DataSetError("name: \"" + ref.path3.substr(0, 64) + "\" cannot name result files");
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) throw DataSetError("cannot create folder \"" + folder + "\"");
        nlohmann::json manifest;
        {
            std::shared_lock<OfflineDataLock> guard(ref.impl->lock);
            manifest = ManifestWriter(folder).write(*ref.impl, ref.id, ref.path3);
        }
        const fs::path file = fs::path(folder) / manifest::kFile;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << manifest.dump(1) << '\n';
        out.close();
        if (!out) throw DataSetError("cannot write \"" + file.string() + "\"");
        if (error != nullptr) error->clear();
        return true;
    } catch (const std::exception& e) {
        ErrorLine::report("LearnSetFolder::write", "learn set \"" + folder + "\": " + e.what(), error);
    }
    return false;
}
