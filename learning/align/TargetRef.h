#pragma once

#include "platform/offlinedata/AlignTargets.h"

#include <opencv2/core.hpp>

// Matching state of one align target.
enum TargetStatus {
    TargetPending = 0,    // still to be matched
    TargetFailed = 3,     // attempts exhausted
    TargetDiscarded = 4,  // matched, then rejected as inconsistent with the others
    TargetMatched = 5,
};

// The record with which the align matcher tracks one align target of the
// data set. Locations are template top-left corners, never centres.
struct TargetRef {
    // type 0, 1 or 2: the data-set list the target comes from.
    TargetRef(const AlignTarget* target, int type);

    const AlignTarget* target;  // not owned
    int type;
    int status = TargetPending;
    cv::Point expected;          // reference location of the template
    cv::Point offset{0, 0};      // found location minus expected, full resolution
    double score = 1.0;          // of the last match
    cv::Rect searchRect{0, 0, 0, 0};  // full resolution when selected; the matcher's clipped window after a match
    double uniqueness = 1.0;     // how well the unique extent covers the search window
    double visibility = 1.0;     // share of the search window inside the image
    int attempts = 0;            // failed match attempts so far
};

// The target's template (a header on the data set's image), its reference
// location and its unique extent. A type outside 0 to 2 logs "Unsupported
// target type" and gives an empty image, (0, 0) or (0, 0).
cv::Mat getTargetImg(const TargetRef& ref);
cv::Point2f getTargetLoc(const TargetRef& ref);
cv::Size getTargetUniqueSize(const TargetRef& ref);
