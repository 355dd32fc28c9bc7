#pragma once

#include <string>

// The loader's one way of reporting a failure: a line "error: <what>" under
// the caller's tag in the system log, and the same line in *error when the
// caller asked for it.
class ErrorLine {
public:
    static void report(const char* tag, const std::string& what, std::string* error = nullptr);
};
