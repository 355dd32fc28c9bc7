#pragma once

#include <filesystem>
#include <string>

// A folder of the caller's own under the system temp folder (TMPDIR when
// set), made unique by mkdtemp, so that no two test processes share it.
// The folder and everything in it go with the object, also when an
// assertion ends the test early. Throws std::runtime_error when the folder
// cannot be made.
class TempFolder {
public:
    // The folder is named "<prefix>-XXXXXX".
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
