#pragma once

#include <opencv2/core/types.hpp>

// Small parameter blocks of the learn parameter set that the stage results
// also carry. They are written raw into result blobs, so their layouts are fixed.

// A low and a high gray level of the online gray image.
struct GrayLevels {
    double low = 65.0;
    double high = 180.0;
};

// One board point seen in the reference and in the online image.
struct MatchPair {
    cv::Point2f ref{0.f, 0.f};
    cv::Point2f online{0.f, 0.f};
};

struct GainBias {
    float gain = 1.0f;
    float bias = 0.0f;
};

static_assert(sizeof(GrayLevels) == 16, "GrayLevels is a 16-byte raw record");
static_assert(sizeof(MatchPair) == 16, "MatchPair is a 16-byte raw record");
static_assert(sizeof(GainBias) == 8, "GainBias is an 8-byte raw record");
