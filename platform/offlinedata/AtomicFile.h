#pragma once

#include "platform/offlinedata/OfflineDataExport.h"

#include <cstddef>
#include <string>

// Replaces a file with new bytes so that a reader sees either the old file
// or the whole new one, also across a crash or a full disk: the bytes go to
// a temporary ".<name>.XXXXXX" of a unique name beside the target, are
// flushed to the disk, and only then renamed over the target; the folder is
// synced after. The new file gets mode 0666 less the process's umask.
//
// On a failure before the rename the temporary is removed, the target is
// left as it was and false comes back with the failed step and its cause in
// *reason (when given), for example "writing: No space left on device".
// When only the folder sync after the rename fails, the new file is in place
// but may not survive a crash; false comes back as well. A link in place of
// the target is replaced itself, never written through.
class OFFLINEDATA_API AtomicFile {
public:
    static bool replace(const std::string& target, const void* data, std::size_t size,
                        std::string* reason = nullptr);

    // True when `name` (a file name without folder) is one of replace's
    // temporaries; *target (when given) is then the name it was meant to
    // replace. A run that holds a folder removes the ones a killed writer left.
    static bool isTemporary(const std::string& name, std::string* target = nullptr);

    // Flushes a folder's entries to the disk; false with the cause in
    // *reason. File systems that cannot sync a folder count as synced.
    static bool syncFolder(const std::string& folder, std::string* reason = nullptr);
};
