#include "ZPCBAlgorithm/Binarization/Binarization.h"

#include "ZComponent/ZComponent.h"
#include "ZComponent/ZComponentDrawingBoard.h"
#include "ZPCBAlgorithm/Binarization/HistScan.h"
#include "ZPCBAlgorithm/Stretching/StretchingUtils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <vector>

using zcv::binarization::firstMaxLoc;
using zcv::binarization::histBin;
using zcv::binarization::kGrayLevels;
using zcv::stretching::dilateEllipse;

namespace {

// Mid-gray components smaller than this seed no region.
constexpr int kMinSeedArea = 100;
// The mid band is left out this close to the matched window's edge.
constexpr int kBandMargin = 4;
// A region larger than this after the dilation counts however sparse.
constexpr int kLargeRegionCount = 400;

int countAnd(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat both;
    cv::bitwise_and(a, b, both);
    return cv::countNonZero(both);
}

// The reference laminate regions of refComps whose mid-gray cover is dense
// and large, painted 255 into a mask of the matched window's size. Returns
// how many were taken.
int selectMidRegions(const ZComponentDataArray& refComps, const cv::Mat& binInnerLam,
                     const cv::Mat& dilatedBinInnerLam, cv::Mat& midCompMask) {
    midCompMask = cv::Mat::zeros(binInnerLam.size(), CV_8U);
    cv::Mat scratch = cv::Mat::zeros(binInnerLam.size(), CV_8U);
    ZComponentDrawingBoard midBoard(midCompMask);
    ZComponentDrawingBoard scratchBoard(scratch);
    int taken = 0;
    for (int i = 0; i < refComps.size(); ++i) {
        const ZComponentData region = refComps.at(i);
        scratchBoard.drawComponent(region, 255);
        // The scratch image is 0 outside the region's box.
        const cv::Rect box = region.getBoundingRect();
        const int a = countAnd(scratch(box), binInnerLam(box));
        const int b = countAnd(scratch(box), dilatedBinInnerLam(box));
        if (b > 0 && static_cast<double>(a) / b > 0.5 &&
            (static_cast<double>(b) / region.getArea() > 0.5 || b > kLargeRegionCount)) {
            midBoard.drawComponent(region, 255);
            ++taken;
        }
        scratchBoard.eraseComponent(region);
    }
    return taken;
}

}  // namespace

void Binarization::refineWindowBinary(const WinData& winData, const WinInfo& winInfo, const LamInfo& lamInfo,
                                      cv::Mat& threshMat) const {
    const cv::Mat& matchedWin = winData.matchedWin;
    const double highThresh = std::max(params.laminateHighGrayLevel, lamInfo.lowThresh + 40);

    // The mid-gray band, a little below the low threshold up to highThresh.
    const cv::Rect roi(kBandMargin, kBandMargin, matchedWin.cols - 2 * kBandMargin,
                       matchedWin.rows - 2 * kBandMargin);
    if (roi.width <= 0 || roi.height <= 0) return;
    cv::Mat binWin = cv::Mat::zeros(matchedWin.size(), CV_8U);
    cv::Mat bin_roi = binWin(roi);
    cv::inRange(matchedWin(roi), cv::Scalar::all(lamInfo.lowThresh - params.lowThreshOffset / 2),
                cv::Scalar::all(highThresh), bin_roi);
    const cv::Mat dilatedBinWin = dilateEllipse(binWin, cv::Size(3, 3));

    // Laminate at least two pixels from conductor, and laminate with the
    // conductor's outer pixel ring. "== 0" rather than a bitwise not, so a
    // reference marking conductor with any nonzero value works the same.
    const cv::Mat refInnerLam = winData.refDilated5 == 0;
    const cv::Mat refExtLam = winData.refEroded3 == 0;
    cv::Mat binInnerLam, binExtLam;
    cv::bitwise_and(refInnerLam, dilatedBinWin, binInnerLam);
    cv::bitwise_and(refExtLam, dilatedBinWin, binExtLam);
    const cv::Mat dilatedBinInnerLam = dilateEllipse(binInnerLam, cv::Size(5, 5));

    // The reference laminate regions that hold large mid-gray components.
    ZComponentDataArray comps;
    ZComponent::calcComponents(comps, binExtLam, kMinSeedArea, 8);
    std::vector<cv::Point> seeds;
    for (int i = 0; i < comps.size(); ++i) {
        const ZComponentData comp = comps.at(i);
        const cv::Mat& pts = comp.getCompPts();
        seeds.emplace_back(pts.at<int>(0, 0), pts.at<int>(0, 1));
    }
    if (seeds.empty()) return;
    ZComponentDataArray refComps;
    ZComponent::findComponentsContainingSeedPoints(refComps, refExtLam, seeds, cv::Range(-1, INT_MAX), 4);

    cv::Mat midCompMask;
    if (selectMidRegions(refComps, binInnerLam, dilatedBinInnerLam, midCompMask) == 0) return;

    cv::Mat selected;
    cv::bitwise_and(midCompMask, binInnerLam, selected);
    const double mean = cv::mean(matchedWin, selected)[0];
    const double midThresh = calcMidThresh(winData.lamHistBlur, mean, lamInfo);

    // The mask in winRect coordinates.
    cv::Mat winMask = midCompMask;
    const cv::Rect& w = winInfo.winRect;
    const cv::Rect& m = winInfo.matchedRect;
    if (w.area() != m.area()) {
        cv::copyMakeBorder(midCompMask, winMask, m.y - w.y, w.br().y - m.br().y, m.x - w.x, w.br().x - m.br().x,
                           cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    cv::Mat thresh_inner = threshMat(winInfo.innerRect);
    thresh_inner.setTo(cv::Scalar::all(midThresh), winMask(winInfo.innerLocalRect));
}

double Binarization::calcMidThresh(const cv::Mat& lamHistBlur, double mean, const LamInfo& lamInfo) const {
    // From the laminate peak at or above the mean to the end of its upper
    // tail (one level below the mean when no peak is looked for); the scan
    // stops at gray level 255.
    const int s = zcv::binarization::truncLevel(mean);
    const int peak = firstMaxLoc(lamHistBlur, s, std::min(kGrayLevels, std::max(s, lamInfo.lamUpperGL + 10)));
    int r = peak < 0 ? -1 : peak - s;
    while (s + r < kGrayLevels - 1 && histBin(lamHistBlur, s + r) > params.lamTailCount) ++r;

    double midThresh = std::min(mean + r + std::max(10.0, params.midThreshOffset), params.maxMidThresh);
    midThresh = std::max(midThresh, lamInfo.lowThresh);
    if (lamInfo.lamUpperGL > midThresh) midThresh = (midThresh + lamInfo.lamUpperGL) / 2;
    return midThresh;
}
