#pragma once

#include "foundation/geometry/AffineTransformer.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <type_traits>
#include <vector>

class RegistratorBase;

// Geometry of one inspection window: its rectangle in the reference image,
// its place in the online image and the local transforms between the frames.
// Window-local points are reference points minus refRect's top-left corner.
// A trivially copyable 256-byte record, written raw into result bytes.
struct WindowTransInfo {
    int id = -1;           // position in the learn data set's window list
    bool valid = false;    // takes part in the rest of stage two
    int regionIndex = -1;  // border-mask record of the window
    cv::Rect2f refRect{0.f, 0.f, 0.f, 0.f};
    cv::Rect2f onlineRect{0.f, 0.f, 0.f, 0.f};  // bounds of `corners`
    cv::Point2f corners[4] = {};                // refRect mapped online: TL, TR, BR, BL
    AffineTransformer refToOnline;
    AffineTransformer onlineToRef;     // always the inverse of refToOnline
    AffineTransformer windowToOnline;  // refToOnline after a shift by refRect's top-left
    int matchPass = 0;                 // micro-registration pass that accepted it, 0 for none
    cv::Point2f targetRefPoints[3] = {};
    float extraValue = 0.f;

    // refRect := rect, then calcTransforms.
    void setRefRect(const cv::Rect2f& rect, const RegistratorBase& registrator);

    // Takes refToOnline from the registrator's local transform at refRect's
    // centre and derives the other transforms, corners and onlineRect.
    void calcTransforms(const RegistratorBase& registrator);

    // Folds a correction given in window-local reference coordinates (it maps
    // online window points onto the reference) into the transforms.
    void applyCorrection(const AffineTransformer& correction);

    // Window-local point -> point in the online crop starting at onlineRect's top-left.
    cv::Point2f toOnlineWindow(cv::Point2f p) const;
    std::vector<cv::Point2f> toOnlineWindow(std::vector<cv::Point2f> points) const;

    // refRect inside a and onlineRect inside b (0.01 tolerance).
    bool isInside(const cv::Rect2f& a, const cv::Rect2f& b) const;

private:
    // windowToOnline, corners and onlineRect from refToOnline and refRect.
    void deriveFromRefToOnline();
};

static_assert(std::is_trivially_copyable<WindowTransInfo>::value, "WindowTransInfo is copied byte for byte");
static_assert(sizeof(WindowTransInfo) == 256, "WindowTransInfo is a 256-byte raw record");
static_assert(offsetof(WindowTransInfo, valid) == 4 && offsetof(WindowTransInfo, regionIndex) == 8 &&
                  offsetof(WindowTransInfo, refRect) == 12 && offsetof(WindowTransInfo, onlineRect) == 28 &&
                  offsetof(WindowTransInfo, corners) == 44 && offsetof(WindowTransInfo, refToOnline) == 80 &&
                  offsetof(WindowTransInfo, onlineToRef) == 128 && offsetof(WindowTransInfo, windowToOnline) == 176 &&
                  offsetof(WindowTransInfo, matchPass) == 224 && offsetof(WindowTransInfo, targetRefPoints) == 228 &&
                  offsetof(WindowTransInfo, extraValue) == 252,
              "WindowTransInfo field offsets");
