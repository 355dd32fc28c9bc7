#pragma once

// The system's one log file, relative to the working directory; the learning
// library and the loader stand-in both write their lines to it.
inline constexpr char kOrvalisLogFile[] = "DebugMessage/Orvalis.log";
