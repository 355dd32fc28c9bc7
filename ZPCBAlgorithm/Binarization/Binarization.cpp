#include "ZPCBAlgorithm/Binarization/Binarization.h"

#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Beyond the panel the grid runs this far, so the windows cover its edges.
constexpr int kPanelMargin = 20;
// The threshold map is smoothed at one eighth of the resolution.
constexpr int kSmoothScale = 8;

// The image less a frame of padding pixels (empty when the frame leaves
// nothing). Sized in 64 bits: a padding from a damaged data set must not
// overflow the arithmetic.
cv::Rect regionOfInterest(const cv::Size& size, int padding) {
    const auto inset = [padding](int extent) {
        const int64_t inner = static_cast<int64_t>(extent) - 2 * static_cast<int64_t>(padding);
        return static_cast<int>(std::min<int64_t>(std::max<int64_t>(inner, 0), extent));
    };
    return cv::Rect(padding, padding, inset(size.width), inset(size.height));
}

}  // namespace

Binarization::Binarization(const Params& params) : params(params) { checkParams(); }

void Binarization::checkParams() const {
    if (params.laminateHighGrayLevel > params.conductorGrayLevel) {
        std::printf("error: params.conductorGrayLevel < params.laminateHighGrayLevel in Binarization\n");
    }
    if (params.laminateLowGrayLevel > params.laminateHighGrayLevel) {
        std::printf("error: params.laminateHighGrayLevel < params.laminateLowGrayLevel in Binarization\n");
    }
    std::fflush(stdout);
}

BinarizationResult Binarization::binarize(const cv::Mat& grayImage, const cv::Mat& refImage,
                                          RegistratorBase* registrator) const {
    Z_Assert(grayImage.type() == CV_8U);
    Z_Assert(refImage.type() == CV_8U);
    // The step divides the panel's corner and advances the grid.
    Z_Assert(params.windowSize > 0);
    Z_Assert(params.padding >= 0);
    // The padded window side must be an int.
    Z_Assert(params.padding <= (INT_MAX - params.windowSize) / 2);

    const int win = params.windowSize;
    const int pad = params.padding;
    const int side = win + 2 * pad;

    // Windows that are never processed keep a threshold of 0, so the
    // smoothing and the result do not depend on stale memory.
    cv::Mat threshMat = cv::Mat::zeros(grayImage.size(), CV_8U);

    const PanelInfo panel = getPanelInfo(grayImage, refImage, registrator);
    const cv::Rect& r = panel.onlineRect;
    const int y_end = std::min(r.y + r.height + kPanelMargin, grayImage.rows);
    const int x_end = std::min(r.x + r.width + kPanelMargin, grayImage.cols);
    // Each window places itself (the registrator only reads, so from several
    // threads at once), calibrates and binarizes on its own: it writes only
    // its inner rectangle of threshMat, and the inner rectangles tile without
    // overlap, so the map is the same on any number of threads.
    std::vector<cv::Rect> windows;
    for (int y = r.y / win * win; y < y_end; y += win) {
        for (int x = r.x / win * win; x < x_end; x += win) windows.emplace_back(x, y, side, side);
    }
    const long n = static_cast<long>(windows.size());
    std::vector<std::exception_ptr> failures(windows.size());
#pragma omp parallel for schedule(static)
    for (long i = 0; i < n; ++i) {
        try {
            const WinInfo winInfo = getWindowInfo(grayImage, refImage, registrator, windows[i], pad);
            if (winInfo.matchedRect.height > 2 * pad && winInfo.matchedRect.width > 2 * pad) {
                binarizeWindow(grayImage, refImage, threshMat, winInfo);
            }
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    // The first window's failure, as a loop on one thread would raise it.
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);

    BinarizationResult result;
    smoothThreshMat(threshMat, result.bluredThreshMat, kSmoothScale);
    const cv::Rect roi = regionOfInterest(grayImage.size(), pad);
    result.binaryMat = cv::Mat::zeros(threshMat.size(), CV_8U);
    cv::Mat binary_roi = result.binaryMat(roi);
    cv::compare(grayImage(roi), result.bluredThreshMat(roi), binary_roi, cv::CMP_GT);
    return result;
}

void Binarization::binarizeWindow(const cv::Mat& grayImage, const cv::Mat& refImage, cv::Mat& threshMat,
                                  const WinInfo& winInfo) const {
    const WinData winData =
        getWindowData(grayImage(winInfo.winRect), grayImage(winInfo.matchedRect), refImage(winInfo.refWinRect));
    const LamInfo lamInfo = calcWindowThreshold(winData, winInfo, threshMat);
    refineWindowBinary(winData, winInfo, lamInfo, threshMat);
}

void Binarization::smoothThreshMat(const cv::Mat& threshMat, cv::Mat& smoothed, int scale) const {
    Z_Assert(threshMat.type() == CV_8U);
    Z_Assert(scale > 0);
    const cv::Rect roi = regionOfInterest(threshMat.size(), params.padding);
    Z_Assert(params.padding >= 0 && roi.width >= scale && roi.height >= scale);

    cv::Mat small;
    cv::resize(threshMat(roi), small, cv::Size(roi.width / scale, roi.height / scale), 0, 0, cv::INTER_LINEAR);
    cv::Mat small_blur;
    cv::blur(small, small_blur, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);

    // The frame stays 0; resize writes into the inset in place because the
    // header already has the target's size and type.
    smoothed = cv::Mat::zeros(threshMat.size(), CV_8U);
    cv::Mat smoothed_roi = smoothed(roi);
    cv::resize(small_blur, smoothed_roi, roi.size(), 0, 0, cv::INTER_LINEAR);
}
