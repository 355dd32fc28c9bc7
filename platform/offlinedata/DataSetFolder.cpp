/*
 * Turns file references from a manifest into absolute paths that lie inside one data-set folder.
 * The constructor stores the folder in canonical form, with links resolved, and resolve() relies
 * on that form when it compares paths. A reference is checked first as text, then resolved on disk
 * and tested for containment and existence; failing a stage raises DataSetError.
 */
#include "platform/offlinedata/DataSetFolder.h"

#include "platform/offlinedata/DataSetError.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

DataSetFolder::DataSetFolder(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        throw DataSetError("the folder does not exist");
    }
    root_ = fs::canonical(folder, ec);
    if (ec) throw DataSetError("the folder cannot be resolved");
}

void DataSetFolder::checkReference(const std::string& reference, const std::string& where) {
    if (reference.empty()) throw DataSetError(where + ": empty file reference");
    if (reference.find('\0') != std::string::npos) {
        throw DataSetError(where + ": file reference holds a NUL byte");
    }
    const fs::path path(reference);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
        throw DataSetError(where + ": absolute file reference \"" + reference + "\" is refused");
    }
    for (const fs::path& part : path) {
        if (part == ".." || part == ".") {
            throw DataSetError(where + ": file reference \"" + reference +
                               "\" leaves or re-enters the data-set folder");
        }
    }
}

fs::path DataSetFolder::resolve(const std::string& reference, const std::string& where) const {
    checkReference(reference, where);
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(root_ / reference, ec);
    if (ec || !contains(full)) {
        throw DataSetError(where + ": file reference \"" + reference + "\" leads out of the data-set folder");
    }
    if (!fs::is_regular_file(full, ec)) {
        throw DataSetError(where + ": missing file \"" + reference + "\"");
    }
    return full;
}

// Compares whole components, so /data/set2 does not count as inside /data/set, as a string prefix
// test would have it. The root itself is refused too, because at least one component must follow
// it.
bool DataSetFolder::contains(const fs::path& path) const {
    auto r = root_.begin();
    auto p = path.begin();
    for (; r != root_.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end();
}
