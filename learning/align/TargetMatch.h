#pragma once

#include "platform/offlinedata/AlignTargets.h"
#include "learning/align/TargetRef.h"

#include <opencv2/core.hpp>

#include <vector>

// Template matching of align and board-corner targets. Stateless; every call
// writes only the record and the outputs it is given, so calls for different
// records may run in parallel over one image. Score maps are OpenCV's
// normalised correlation coefficient at every template top-left position.
//
// For the first two, image is the online gray image reduced to 1/scale,
// ref.searchRect the search window at full resolution on entry and the
// clipped window searched (image pixels) on return, and loc is returned at
// full resolution. A window that misses the image leaves loc, score and
// scoreMap as they were; every other failure gives score 0.

// Type-0 targets: searches the window stretched one window height up and
// down and takes the topmost response above 0.9 times the best one.
void matchTopmostTarget(const cv::Mat& image, TargetRef& ref, cv::Point& loc, double& score, cv::Mat& scoreMap,
                        int scale);

// Type-1 and type-2 targets: coarse to fine over the pyramid levels (factors
// relative to full resolution), on the minimum of the score map when invert
// is set. scoreMap is the first level's map.
void matchPyramidTarget(const cv::Mat& image, TargetRef& ref, cv::Point& loc, double& score, cv::Mat& scoreMap,
                        bool invert, int scale, std::vector<int> pyramid);

// A board-corner target in a strip at the top (or the bottom) of image, at
// quarter resolution: the response region nearest the target's corner of the
// board. Returns its score (negated minimum when invert is set) and the
// template top-left position at the region's centre in loc, image pixels.
// Returns 0 and leaves loc untouched when nothing can be matched.
float matchCornerTarget(const CornerTarget& target, const cv::Mat image, cv::Point2f& loc, bool fromBottom,
                        bool invert);
