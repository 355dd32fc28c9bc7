#include "foundation/base/VersionCompare.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Reads one decimal int the way "%d" does (leading blanks, optional sign),
// but refuses values out of int range instead of leaving them undefined.
bool readInt(const char*& text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    text = end;
    return true;
}

}  // namespace

int compareVersion(const std::string& version, int major, int minor, int /*build*/) {
    const char* text = version.c_str();
    int refMajor = 0, refMinor = 0;
    if (!readInt(text, refMajor) || *text != '.') return -1;
    ++text;
    if (!readInt(text, refMinor)) return -1;
    if (refMajor < major || (refMajor == major && refMinor < minor)) return -1;
    if (refMajor == major && refMinor == minor) return 0;
    return 1;
}
