#pragma once

#include "ZPCBAlgorithm/Binarization/Binarization.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/ImageShift.h"

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace binarization_test {

// Binarization with its per-window steps callable from the tests.
class BinarizationProbe : public Binarization {
public:
    using Binarization::Binarization;
    using Binarization::calcHistPercentile;
    using Binarization::calcWindowThreshold;
    using Binarization::getWindowData;
    using Binarization::refineWindowBinary;
};

constexpr int kPadding = 16;
constexpr int kSide = 256 + 2 * kPadding;  // one padded window
constexpr int kConductorGray = 200;

// Gray levels and their pixel counts.
using Recipe = std::vector<std::pair<int, int>>;

// One aligned window of kSide x kSide: ref is the reference conductor image
// (255 / 0), gray the online image.
struct SyntheticWindow {
    cv::Mat ref;
    cv::Mat gray;
};

// Reference conductor everywhere but the full-width laminate rows [first,
// end). The online image shows kConductorGray, except on the laminate rows
// more than one row from conductor, which take the recipe's levels in raster
// order and fill after them. The rows next to conductor stay kConductorGray,
// so the laminate histogram holds exactly recipe and fill.
SyntheticWindow laminateBand(int first, int end, const Recipe& recipe, int fill);

// Writes the recipe's levels into image in raster order, fill after them.
void paintRaster(cv::Mat image, const Recipe& recipe, int fill);

// Recipe of count pixels at every level of [from, to].
Recipe levelRun(int from, int to, int count);

// The uncalibrated geometry of a window covering the whole image, as the
// driver would place it with an identity mapper.
Binarization::WinInfo wholeWindowInfo(const Binarization& binarization, cv::Size size);

// Window threshold of an aligned window; threshMat (all 0 first) receives it.
LamInfo windowThreshold(const BinarizationProbe& probe, const SyntheticWindow& window, cv::Mat& threshMat);

// Threshold and refinement of an aligned window, as binarizeWindow runs them.
cv::Mat refinedThresholds(const BinarizationProbe& probe, const SyntheticWindow& window, LamInfo& lamInfo);

using testsupport::shifted;

// Random conductor rectangles and tracks (255) on laminate (0), dense
// enough that every 256-pixel window has edges in both directions.
cv::Mat randomBoard(cv::Size size, uint64 seed);

// The online image of a reference: conductor at conductorGray, laminate at
// laminateGray, each with uniform noise of +-noise.
cv::Mat renderGray(const cv::Mat& ref, int conductorGray, int laminateGray, int noise, uint64 seed);

// An affine test mapper that records the online points it maps to the
// reference (single-threaded tests only).
class RecordingRegistrator : public AffineTestRegistrator {
public:
    explicit RecordingRegistrator(const AffineTestRegistrator& mapper) : AffineTestRegistrator(mapper) {}

    using AffineTestRegistrator::mapOnlineToRef;
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override {
        onlineQueries.push_back(onlinePt);
        return AffineTestRegistrator::mapOnlineToRef(onlinePt, refPt);
    }

    mutable std::vector<cv::Point2f> onlineQueries;
};

}  // namespace binarization_test
