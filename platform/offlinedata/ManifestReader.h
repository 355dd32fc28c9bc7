#pragma once

#include "platform/offlinedata/DataSetFolder.h"

#include <nlohmann/json.hpp>

#include <string>

class PCBOfflineDataImpl;

// Fills a data set from a parsed manifest and the image files it names.
// Every field is checked for presence, type and range; the first problem
// raises DataSetError naming the field ("board.windows[3].rect: ...").
class ManifestReader {
public:
    explicit ManifestReader(const DataSetFolder& folder) : folder_(folder) {}

    void read(const nlohmann::json& manifest, PCBOfflineDataImpl& data, int& stationId,
              std::string& name) const;

private:
    const DataSetFolder& folder_;
};
