#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

// Sampled reference points of one direction group, the nearest online point
// of each and the signed distance between the two along the group normal
// (-dir.y, dir.x). The three vectors have equal length.
struct KeyPointPairs {
    cv::Point2f dir{0.f, 0.f};
    PoolVector<cv::Point2f> refPoints;
    PoolVector<cv::Point2f> onlinePoints;
    PoolVector<float> offsets;
};
