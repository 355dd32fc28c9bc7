/*
 * Sends two-argument log messages to kOrvalisLogFile, and makes assignment leave the target object
 * as it was.
 */
#include "platform/zfilelog/ZFilelog.h"

#include "platform/zfilelog/LogFile.h"

void ZFilelog::put(const std::string& tag, const std::string& message) {
    ZFilelog::put(kOrvalisLogFile, tag, message);
}

ZFilelog& ZFilelog::operator=(const ZFilelog&) { return *this; }

ZFilelog& ZFilelog::operator=(ZFilelog&&) { return *this; }
