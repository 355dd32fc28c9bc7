#include "ZPCBAlgorithm/Binarization/Binarization.h"

#include "ZPCBAlgorithm/Binarization/HistScan.h"
#include "ZPCBAlgorithm/Stretching/StretchingUtils.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

using zcv::binarization::firstMaxLoc;
using zcv::binarization::firstMinLoc;
using zcv::binarization::histBin;
using zcv::binarization::kGrayLevels;
using zcv::binarization::truncLevel;
using zcv::stretching::dilateEllipse;
using zcv::stretching::erodeEllipse;
using zcv::stretching::grayHist;
using zcv::stretching::histMass;

namespace {

// Above this share of conductor inside the reference window less its
// padding, the histogram holds too little laminate to find its peak.
constexpr double kAllConductorShare = 0.998;
// Smoothed counts: a laminate peak needs this much to count as one.
constexpr float kMinPeakCount = 30.0f;
// A peak found well above laminateLowGrayLevel gives way to that level when
// a dark peak of this count lies below the valley next to it.
constexpr float kDarkPeakCount = 100.0f;
// Smoothed counts above the peak that are still the laminate's shoulder.
constexpr float kShoulderCount = 800.0f;
constexpr float kTailCount = 100.0f;
constexpr float kTailCap = 400.0f;
// A tail this long is no laminate tail any more.
constexpr int kMaxTailLength = 40;

cv::Mat blurBins(const cv::Mat& hist) {
    cv::Mat blurred;
    cv::blur(hist, blurred, cv::Size(1, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    return blurred;
}

}  // namespace

Binarization::WinData Binarization::getWindowData(const cv::Mat& win, const cv::Mat& matchedWin,
                                                  const cv::Mat& refWin) const {
    Z_Assert(matchedWin.size() == refWin.size());
    WinData data;
    data.win = win;
    data.matchedWin = matchedWin;
    data.refWin = refWin;
    data.refDilated3 = dilateEllipse(refWin, cv::Size(3, 3));
    data.refDilated5 = dilateEllipse(refWin, cv::Size(5, 5));
    data.refEroded3 = erodeEllipse(refWin, cv::Size(3, 3));
    data.refEroded = erodeEllipse(refWin, params.erosionSize);
    data.hist = grayHist(matchedWin, cv::Mat());
    // Laminate at least one pixel away from the reference conductor.
    data.lamHist = grayHist(matchedWin, data.refDilated3 == 0);
    data.histBlur = blurBins(data.hist);
    data.lamHistBlur = blurBins(data.lamHist);
    return data;
}

float Binarization::calcHistPercentile(const cv::Mat& hist, const cv::Size& size, double p, int histSize) const {
    Z_Assert(hist.type() == CV_32F && hist.cols == 1 && histSize >= 1 && hist.rows >= histSize);
    p = p > 0.0 ? std::min(1.0, p) : 0.0;  // NaN fails p > 0

    cv::Mat cdf;
    hist.rowRange(0, histSize).convertTo(cdf, CV_64F);
    const int pixels = size.width * size.height;
    double cumulative = 0.0;
    for (int j = 0; j < histSize; ++j) {
        cumulative += cdf.at<double>(j);
        if (cumulative / pixels >= p) return static_cast<float>(j);
    }
    return static_cast<float>(histSize - 1);
}

LamInfo Binarization::calcWindowThreshold(const WinData& winData, const WinInfo& winInfo,
                                          cv::Mat& threshMat) const {
    const int o = truncLevel(params.lowThreshOffset);
    const int lamLow = std::min(kGrayLevels - 1, truncLevel(params.laminateLowGrayLevel));

    // The online level below which the reference's laminate share of the
    // window lies, a little beyond it.
    const double conductorShare =
        static_cast<double>(cv::countNonZero(winData.refWin)) / static_cast<double>(winData.refWin.total());
    const double p = std::min(0.99, 1.0005 - conductorShare);
    const int lamPct =
        static_cast<int>(calcHistPercentile(winData.hist, winData.matchedWin.size(), p, kGrayLevels));
    const int lamUpperGL = std::max(lamLow + 1, std::min(truncLevel(params.laminateHighGrayLevel + 20), lamPct));

    double lowThresh = o + lamUpperGL;
    const int peak = findLaminatePeak(winData, winInfo, lamUpperGL);
    if (params.conductorGrayLevel > o + peak) {
        lowThresh = thresholdAbovePeak(winData.lamHistBlur, peak, lamUpperGL);
    }
    lowThresh = std::max(params.laminateLowGrayLevel, std::min(lowThresh, params.maxLowThresh));

    threshMat(winInfo.innerRect).setTo(cv::Scalar::all(lowThresh));
    LamInfo lamInfo;
    lamInfo.lowThresh = lowThresh;
    lamInfo.lamUpperGL = lamUpperGL;
    return lamInfo;
}

int Binarization::findLaminatePeak(const WinData& winData, const WinInfo& winInfo, int lamUpperGL) const {
    const cv::Mat& histBlur = winData.histBlur;
    // Uncapped: the fallback peak lies where the parameter says.
    const int lamLow0 = truncLevel(params.laminateLowGrayLevel);
    const int lamLow = std::min(kGrayLevels - 1, lamLow0);

    int peak = firstMaxLoc(histBlur, lamLow, lamUpperGL);
    if (peak < 0) peak = lamLow0;

    const cv::Rect inner = winInfo.refInnerLocalRect & cv::Rect(0, 0, winData.refWin.cols, winData.refWin.rows);
    if (inner.area() > 0 && cv::countNonZero(winData.refWin(inner)) > kAllConductorShare * inner.area()) {
        peak = lamLow0;
    }
    if (histBin(histBlur, peak) < kMinPeakCount) peak = lamLow0;

    if (peak > params.laminateLowGrayLevel + 20) {
        const int valley = firstMinLoc(histBlur, lamLow0, std::min(kGrayLevels, lamLow0 + 20));
        const int dark = valley < 0 ? -1 : firstMaxLoc(histBlur, 0, valley);
        if (dark >= 0 && histBin(histBlur, dark) > kDarkPeakCount) peak = lamLow0;
    }
    return peak;
}

double Binarization::thresholdAbovePeak(const cv::Mat& lamHistBlur, int peak, int lamUpperGL) const {
    const int o = truncLevel(params.lowThreshOffset);
    int t = o + peak;

    // No valley when the peak lies so high that the range above it is empty.
    const int s = peak + 5;
    const int valley = firstMinLoc(lamHistBlur, s, std::min(kGrayLevels, s + 10));
    if (valley >= 0 && valley < lamUpperGL + 10) {
        const int second = firstMaxLoc(lamHistBlur, valley, std::min(kGrayLevels, lamUpperGL + 10));
        const int r = second < 0 ? 0 : second - valley;
        if (r >= 2) {
            // A second laminate peak counts when it is large and compact.
            const int pk = valley + r;
            const int begin = std::max(pk - 5, valley);
            const double near = histMass(lamHistBlur, begin, std::min({kGrayLevels, pk + 5, lamUpperGL + 20}));
            const double wide = histMass(lamHistBlur, begin, std::min(kGrayLevels, lamUpperGL + 20));
            if (near / 10 > 100 && near / wide > 0.5) t = o + pk;
        } else {
            // The peak's shoulder moves the threshold up level by level, the
            // thinner part after it by its capped mass.
            int i = 5;
            for (; i < 15 && histBin(lamHistBlur, peak + i) > kShoulderCount; ++i) ++t;
            float acc = 0.0f;
            for (; i < 15 && histBin(lamHistBlur, peak + i) > kTailCount; ++i) {
                acc += std::min(kTailCap, histBin(lamHistBlur, peak + i));
            }
            t += static_cast<int>(acc / 200);
        }
    }

    // The upper tail of the laminate; the scan stops at gray level 255.
    const int t0 = t;
    while (t < lamUpperGL + 20 && t < kGrayLevels - 1 && histBin(lamHistBlur, t) >= params.lamTailCount) ++t;
    return t < t0 + kMaxTailLength ? t : (t0 + params.maxLowThresh) / 2;
}
