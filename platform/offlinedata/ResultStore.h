#pragma once

#include "platform/offlinedata/OfflineDataExport.h"
#include "platform/offlinedata/ResultStoreLock.h"

#include <opencv2/core.hpp>

#include <string>

// The folder in which a learn set's stage results wait for the later stages
// (the learn-set handle's path2). The host hands it each stage's result blob;
// the stage-two and stage-three data sets are made from what it keeps.
//
// A blob is kept as its raw bytes in "<set name>.<station id>.stage<tag>.blob",
// the set name and station id taken from the blob's own head. Files stay
// inside the folder: a set name that is empty, holds a path separator or a
// NUL, or starts with a dot is refused, and so are links in place of files
// and in place of the folder itself. A blob is replaced whole or not at all
// (AtomicFile); a learning run holds the store with lock() from its first
// stage to its last.
class OFFLINEDATA_API ResultStore {
public:
    explicit ResultStore(std::string folder);

    // Keeps a stage-one, stage-two or stage-three blob, replacing an earlier
    // one of the same set, station and stage. False, with one "error: " line
    // in the log (and in *error when given), when the blob does not read as a
    // result blob, its set name is refused, the folder is a link, or the file
    // cannot be written whole; the earlier blob is then kept as it was.
    bool put(const cv::Mat& blob, std::string* error = nullptr) const;

    // The store held for one run (ResultStoreLock::tryAcquire on the folder).
    // Once held, the temporaries that puts killed before their rename left
    // in the folder are removed.
    ResultStoreLock lock(std::string* error = nullptr) const;

    // The kept blob of a stage for a set and station; empty when there is
    // none, the name is refused, the folder is a link, or the file is not a
    // square byte image.
    cv::Mat get(int tag, const std::string& setName, int stationId) const;

    // True when a file name built from the set name stays inside the folder.
    static bool isSafeSetName(const std::string& setName);

private:
    std::string fileName(int tag, const std::string& setName, int stationId) const;

    std::string folder_;
};
