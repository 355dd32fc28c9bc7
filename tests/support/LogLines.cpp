/*
 * Flushes the log before reading it whole, so buffered records are included; an unopenable file
 * gives no lines.
 */
#include "tests/support/LogLines.h"

#include "platform/zfilelog/ZFilelog.h"

#include <fstream>

std::vector<std::string> systemLogLines() {
    ZFilelog::sync();
    std::ifstream in("DebugMessage/Orvalis.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
