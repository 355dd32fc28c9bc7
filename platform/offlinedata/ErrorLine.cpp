/*
 * Builds the error line once, so that the log and the caller get the same text.
 */
#include "platform/offlinedata/ErrorLine.h"

#include "platform/zfilelog/LogFile.h"
#include "platform/zfilelog/ZFilelog.h"

void ErrorLine::report(const char* tag, const std::string& what, std::string* error) {
    const std::string line = "error: " + what;
    ZFilelog::put(kOrvalisLogFile, tag, line);
    if (error != nullptr) *error = line;
}
