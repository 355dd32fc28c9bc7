#pragma once

#include "platform/offlinedata/OfflineDataExport.h"

#include <cstddef>
#include <string>

// Replaces a file with new bytes so that a reader sees either the old file
// or the whole new one, also across a crash or a full disk: the bytes go to
// a temporary of a unique name beside the target, are flushed to the disk,
// and only then renamed over the target; the folder is synced after.
//
// On any failure the temporary is removed, the target is left as it was and
// false comes back with the failed step and its cause in *reason (when given),
// for example "writing: No space left on device". A link in place
// of the target is replaced itself, never written through.
class OFFLINEDATA_API AtomicFile {
public:
    static bool replace(const std::string& target, const void* data, std::size_t size,
                        std::string* reason = nullptr);
};
