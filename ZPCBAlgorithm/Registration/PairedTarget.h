#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One target found in both images: an online-image point and the matching
// reference point at the online scale (reference pixels divided by the
// registrator's scale). Written raw into result blobs, so the layout is fixed:
// int32 index at 0, online x/y at 4/8, reference x/y at 12/16, 20 bytes.
struct PairedTarget {
    PairedTarget() : index(0), onlinePt(0.f, 0.f), refPt(0.f, 0.f) {}
    PairedTarget(int index, cv::Point2f onlinePt, cv::Point2f refPt)
        : index(index), onlinePt(onlinePt), refPt(refPt) {}

    int32_t index;
    cv::Point2f onlinePt;
    cv::Point2f refPt;
};

static_assert(sizeof(PairedTarget) == 20, "PairedTarget is serialised as 20 raw bytes");
static_assert(std::is_standard_layout<PairedTarget>::value, "PairedTarget must keep a plain layout");
static_assert(std::is_trivially_copyable<PairedTarget>::value, "PairedTarget is copied byte for byte");
static_assert(offsetof(PairedTarget, index) == 0, "PairedTarget::index at offset 0");
static_assert(offsetof(PairedTarget, onlinePt) == 4, "PairedTarget::onlinePt at offset 4");
static_assert(offsetof(PairedTarget, refPt) == 12, "PairedTarget::refPt at offset 12");
