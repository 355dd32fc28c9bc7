#pragma once

#include "platform/offlinedata/OfflineDataExport.h"
#include "platform/offlinedata/PCBOfflineDataRef.h"

#include <string>

// A station's learn set on disk: one folder holding "manifest.json" and the
// PNG files it names (docs/dataset-format.md).
class OFFLINEDATA_API LearnSetFolder {
public:
    // Loads the learn set in `folder` as a kind-4 handle whose id is the
    // manifest's station id, path1 the folder, path2 its "results" subfolder
    // (the result store) and path3 the set's name. Bad data gives an empty
    // handle and one "error: " line in the log (and in *error when given).
    static PCBOfflineDataRef open(const std::string& folder, std::string* error = nullptr);

    // Writes the data set of `ref` (id as station id, path3 as name) into
    // `folder`, created when missing. Holds the data set's shared lock while
    // it reads. False, with one "error: " line, when nothing or only part
    // could be written.
    static bool write(const PCBOfflineDataRef& ref, const std::string& folder, std::string* error = nullptr);
};
