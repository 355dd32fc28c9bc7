/*
 * Tells whether a path can serve as the store's folder, and creates a missing one. Where make
 * succeeds it ends in check, so a new folder meets the same test as an existing one.
 */
#include "platform/offlinedata/StoreFolder.h"

#include "platform/offlinedata/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string because(int error) { return std::string(" (") + std::strerror(error) + ")"; }

}  // namespace

bool StoreFolder::check(const std::string& folder, std::string* problem) {
    std::error_code ec;
    // symlink_status looks at the link itself; status would follow it and report the target.
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::is_symlink(status)) {
        *problem = "result store " + folder + " is a link";
        return false;
    }
    if (!fs::is_directory(status)) {
        // ec is clear when something else, such as a plain file, has the name.
        const int cause = ec ? ec.value() : ENOTDIR;
        *problem = "result store " + folder + " is not a folder" + because(cause);
        return false;
    }
    return true;
}

bool StoreFolder::make(const std::string& folder, std::string* problem) {
    std::error_code ec;
    if (folder.empty()) {
        *problem = "no result store folder";
        return false;
    }
    // A link in place of the folder itself is not created through.
    if (fs::exists(fs::symlink_status(folder, ec))) return check(folder, problem);

    // The folders about to be made, innermost first.
    std::vector<fs::path> missing;
    // Collected before creation, since afterwards none would be missing: for a/b/c with only a
    // present, a/b/c and then a/b.
    for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path() || !p.has_relative_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        *problem = "cannot create the result store " + folder + because(ec.value());
        return false;
    }
    // Outermost first: a is synced for its new entry b, then a/b for c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A bare relative name has no parent path; its entry lies in the working directory.
        const fs::path parent = it->has_parent_path() ? it->parent_path() : fs::path(".");
        std::string reason;
        if (!AtomicFile::syncFolder(parent.string(), &reason)) {
            *problem = "cannot create the result store " + folder + " (" + reason + ")";
            return false;
        }
    }
    return check(folder, problem);
}
