#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "tools/board/SyntheticBoard.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace flowtest {

// One record of the system log: its tag and its message.
struct LogRecord {
    std::string tag;
    std::string message;
};

// The number of records in the log so far; records after such a mark are
// those of the calls in between.
size_t logMark();
std::vector<LogRecord> logSince(size_t mark);
// True when a record since the mark has that tag and message.
bool logged(size_t mark, const std::string& tag, const std::string& message);
// The messages among them that start with "error: ".
std::vector<std::string> errorsSince(size_t mark);

// A fresh small learn set (the sample set: single-channel mode, station 1
// aligns left) whose blocks a test may change.
PCBOfflineDataRef sampleLearnSet();

// An image of the sample set's reference size with the given type.
cv::Mat sampleImage(int type);

// A clean generated board of one unit with 2 x 2 windows; minification
// scales the panel image, the seed draws the panel's rotation and shift.
board::SyntheticBoard smallBoard(int minification = 1, unsigned seed = 11);

// Stage one of the flow on the panel, its blob stored in ref's result store
// as a host stores it.
void storeStageOne(const PCBOfflineDataRef& ref, const cv::Mat& panel);

// Where a template cut at loc from the reference shows in the online image:
// its centre mapped, less half its size.
cv::Point2f onlineTopLeft(const cv::Matx23d& refToOnline, cv::Point loc, cv::Size size);

}  // namespace flowtest
