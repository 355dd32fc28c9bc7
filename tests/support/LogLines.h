#pragma once

#include <string>
#include <vector>

// The lines of the system log ("DebugMessage/Orvalis.log" below the working
// directory), after flushing it.
std::vector<std::string> systemLogLines();
