/*
 * Reads the system log by position and prepares inputs for the learning flow tests. A test takes a
 * mark, runs the flow, then asks for the records after that mark; logged and errorsSince both
 * filter what logSince parses. The other helpers supply data sets, images and boards, put a stage
 * one result in the store, and predict where a template lands online.
 */
#include "tests/learning/flow/FlowTestSupport.h"

#include "learning/flow/PCBLearningFlow.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "tests/support/LogLines.h"
#include "tests/support/SampleDataSet.h"

#include <gtest/gtest.h>

namespace flowtest {

namespace {

// Lines are "<date> <time> [<tag>] <message>".
LogRecord parse(const std::string& line) {
    LogRecord r;
    const size_t open = line.find(" [");
    const size_t close = line.find("] ", open == std::string::npos ? 0 : open);
    // A line without both brackets is kept whole as the message with an empty tag, so no line is
    // dropped.
    if (open == std::string::npos || close == std::string::npos) {
        r.message = line;
        return r;
    }
    r.tag = line.substr(open + 2, close - open - 2);
    r.message = line.substr(close + 2);
    return r;
}

}  // namespace

size_t logMark() { return systemLogLines().size(); }

std::vector<LogRecord> logSince(size_t mark) {
    const std::vector<std::string> lines = systemLogLines();
    std::vector<LogRecord> records;
    for (size_t i = mark; i < lines.size(); ++i) records.push_back(parse(lines[i]));
    return records;
}

bool logged(size_t mark, const std::string& tag, const std::string& message) {
    for (const LogRecord& r : logSince(mark))
        if (r.tag == tag && r.message == message) return true;
    return false;
}

std::vector<std::string> errorsSince(size_t mark) {
    std::vector<std::string> errors;
    for (const LogRecord& r : logSince(mark)) {
        // Searching backwards from position 0 can only match at the start, so "error: " later in a
        // message does not count.
        if (r.message.rfind("error: ", 0) == 0) errors.push_back(r.message);
    }
    return errors;
}

PCBOfflineDataRef sampleLearnSet() {
    return PCBOfflineDataRef(1, "", "", "sample", PCBOfflineDataRef::LearnSet, makeSampleDataSet());
}

cv::Mat sampleImage(int type) {
    cv::Mat img(80, 96, type);
    // The upper bound is exclusive and the numbers come from OpenCV's shared default generator, so
    // the content depends on earlier draws.
    cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(255));
    return img;
}

board::SyntheticBoard smallBoard(int minification, unsigned seed) {
    board::BoardOptions o;
    o.seed = seed;
    o.units = 1;
    o.unitColumns = 2;
    o.unitRows = 2;
    o.defects = 0;
    o.minification = minification;
    return board::generateBoard(o);
}

void storeStageOne(const PCBOfflineDataRef& ref, const cv::Mat& panel) {
    PCBLearningFlow one(ref);
    one.inputImage(panel);
    one.learnStageOne();
    // A failed ASSERT leaves only this helper; the calling test runs on unless it checks for the
    // failure.
    ASSERT_EQ(one.getStatus(), Finished);
    ASSERT_TRUE(ResultStore(ref.path2).put(one.getSerializedResultStageOne()));
}

// The centre is mapped because a turn moves the corners. With x' = 200 - x, y' = 200 - y, loc
// (100, 50) and size 40 x 20, the centre (120, 60) goes to (80, 140) and the result is (60, 130);
// mapping loc itself would give (100, 150), the opposite corner.
cv::Point2f onlineTopLeft(const cv::Matx23d& m, cv::Point loc, cv::Size size) {
    const cv::Point2f half(size.width / 2.f, size.height / 2.f);
    const cv::Point2f c = cv::Point2f(loc) + half;
    const cv::Point2f mapped(static_cast<float>(m(0, 0) * c.x + m(0, 1) * c.y + m(0, 2)),
                             static_cast<float>(m(1, 0) * c.x + m(1, 1) * c.y + m(1, 2)));
    return mapped - half;
}

}  // namespace flowtest
