#include "platform/zfilelog/ZFilelog.h"

// The system's one log file, relative to the working directory.
void ZFilelog::put(const std::string& tag, const std::string& message) {
    const std::string file = "DebugMessage/Orvalis.log";
    ZFilelog::put(file, tag, message);
}

ZFilelog& ZFilelog::operator=(const ZFilelog&) { return *this; }

ZFilelog& ZFilelog::operator=(ZFilelog&&) { return *this; }
