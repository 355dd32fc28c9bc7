#pragma once

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

class PCBOfflineDataImpl;

// Writes a data set as a manifest plus PNG files into a folder. Image files
// get names of the writer's own below the folder; empty images are written
// as null. Raises DataSetError when a file cannot be written.
class ManifestWriter {
public:
    explicit ManifestWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

    nlohmann::json write(const PCBOfflineDataImpl& data, int stationId, const std::string& name) const;

private:
    nlohmann::json image(const cv::Mat& img, const std::string& reference) const;

    std::filesystem::path folder_;
};
