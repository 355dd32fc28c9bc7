#pragma once

#include <filesystem>
#include <string>

// The folder of one data set. File references of the manifest are relative
// to it and must stay inside it: absolute references, ".." components and
// links that lead out of the folder are refused.
class DataSetFolder {
public:
    // Raises DataSetError when the folder does not exist.
    explicit DataSetFolder(const std::string& folder);

    const std::filesystem::path& root() const { return root_; }

    // The file a reference names, checked to exist inside the folder;
    // `where` names the manifest field in error messages.
    std::filesystem::path resolve(const std::string& reference, const std::string& where) const;

    // Raises DataSetError unless the reference is relative and has no "."
    // or ".." component.
    static void checkReference(const std::string& reference, const std::string& where);

private:
    bool contains(const std::filesystem::path& path) const;

    std::filesystem::path root_;
};
