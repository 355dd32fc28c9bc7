#pragma once

#include <string>

// Compares the version text "major.minor.build" with major.minor: -1 when the
// text is older, 0 when major and minor are equal, 1 when it is newer. The
// build numbers take no part. A text that does not begin with two numbers
// counts as older (-1).
int compareVersion(const std::string& version, int major, int minor, int build);
