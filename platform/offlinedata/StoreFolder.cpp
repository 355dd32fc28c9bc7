#include "platform/offlinedata/StoreFolder.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool StoreFolder::check(const std::string& folder, std::string* problem) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::is_symlink(status)) {
        *problem = "result store " + folder + " is a link";
        return false;
    }
    if (!fs::is_directory(status)) {
        *problem = "result store " + folder + " is not a folder";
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
    if (!fs::exists(fs::symlink_status(folder, ec))) fs::create_directories(folder, ec);
    return check(folder, problem);
}
