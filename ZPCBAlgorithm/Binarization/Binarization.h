#pragma once

#include "ZPCBAlgorithm/Binarization/BinarizationResult.h"
#include "ZPCBAlgorithm/Binarization/LamInfo.h"
#include "ZPCBAlgorithm/Stretching/PanelInfo.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <type_traits>

class RegistratorBase;

// Binarizes the normalised gray image of a board panel window by window,
// guided by the board's reference conductor image (CV_8U, nonzero on
// conductor, 0 on laminate): each window learns a low threshold from its
// histogram and the reference's conductor share, raises it inside reference
// laminate regions that the online image shows in mid gray, and the threshold
// map is smoothed at a coarse scale before the image is compared against it.
//
// Holds nothing but its parameters; every operation is const and may run on
// several threads at once. Preconditions raise cv::Exception (-215);
// diagnostics go to standard output.
class Binarization {
public:
    // Written raw (80 bytes, no gaps) into the stored stage-two result: the
    // layout is fixed by the static_asserts below.
    // The constructor stays inline: the loader library decodes stored
    // stage-two results holding this block without linking the algorithms.
    struct Params {
        Params()
            : lowThreshOffset(20.0),
              midThreshOffset(15.0),
              maxLowThresh(80.0),
              maxMidThresh(120.0),
              laminateLowGrayLevel(25.0),
              laminateHighGrayLevel(90.0),
              conductorGrayLevel(150.0),
              lamTailCount(50.0),
              windowSize(256),
              padding(16),
              erosionSize(5, 5) {}

        double lowThreshOffset;        // laminate level to low threshold; half of it lowers the mid band
        double midThreshOffset;        // end of the mid-gray peak to mid threshold (at least 10 is used)
        double maxLowThresh;           // upper bound of the low threshold
        double maxMidThresh;           // upper bound of the mid threshold
        double laminateLowGrayLevel;   // lower bound of the low threshold; fallback laminate peak
        double laminateHighGrayLevel;  // caps the percentile level; floor of the mid band's top
        double conductorGrayLevel;     // the valley and tail search runs only below it
        double lamTailCount;           // smoothed laminate count at which a peak's upper tail ends
        int windowSize;                // window step and inner size
        int padding;                   // frame added on each side of a window
        cv::Size erosionSize;          // ellipse of WinData::refEroded
    };

    // Geometry of one window. Online rectangles are in online image
    // coordinates, reference ones in reference coordinates, *Local ones
    // relative to the rectangle named.
    struct WinInfo {
        cv::Rect winRect;                // the padded window clipped to the online image
        cv::Rect innerRect;              // winRect less padding: the threshold pixels this window owns
        cv::Rect innerLocalRect;         // innerRect relative to winRect
        cv::Rect matchedRect;            // the part of winRect whose counterpart lies in the reference
        cv::Rect matchedInnerRect;       // matchedRect less padding, or empty
        cv::Rect matchedInnerLocalRect;  // matchedInnerRect relative to matchedRect
        cv::Rect refWinRect;             // the reference counterpart of matchedRect (same size)
        cv::Rect refInnerLocalRect;      // refWinRect less padding, relative to refWinRect
    };

    // Images of one window; the three crops share the full images' data.
    struct WinData {
        cv::Mat win;          // online crop of winRect
        cv::Mat matchedWin;   // online crop of matchedRect
        cv::Mat refWin;       // reference crop of refWinRect
        cv::Mat refDilated3;  // refWin grown by a 3 x 3 ellipse
        cv::Mat refDilated5;  // refWin grown by a 5 x 5 ellipse
        cv::Mat refEroded3;   // refWin shrunk by a 3 x 3 ellipse
        cv::Mat refEroded;    // refWin shrunk by the erosionSize ellipse
        cv::Mat hist;         // 256 x 1 CV_32F histogram of matchedWin
        cv::Mat histBlur;     // hist averaged over 3 neighbouring levels
        cv::Mat lamHist;      // histogram of matchedWin where refDilated3 is 0
        cv::Mat lamHistBlur;  // lamHist averaged over 3 neighbouring levels
    };

    // Copies the block and prints an "error: " line for each gray level out
    // of order; the values are used as given.
    explicit Binarization(const Params& params);

    // grayImage: online panel image; refImage: reference conductor image (both
    // CV_8U, sizes independent). The result is 0 outside the image less a
    // padding-wide frame, and so are the thresholds of windows not processed.
    BinarizationResult binarize(const cv::Mat& grayImage, const cv::Mat& refImage,
                                RegistratorBase* registrator) const;

    // smoothed := threshMat (CV_8U) inside its padding inset, shrunk by scale,
    // box-blurred 5 x 5 and enlarged back; 0 in the frame.
    void smoothThreshMat(const cv::Mat& threshMat, cv::Mat& smoothed, int scale) const;

    // The overlap of the two images, as the stretching finds it.
    PanelInfo getPanelInfo(const cv::Mat& grayImage, const cv::Mat& refImage, RegistratorBase* registrator) const;

    // Places the padded window onlineWinRect in the reference and calibrates
    // the placement when its matched part exceeds 2 x padding both ways.
    WinInfo getWindowInfo(const cv::Mat& grayImage, const cv::Mat& refImage, RegistratorBase* registrator,
                          const cv::Rect& onlineWinRect, int padding) const;
    // The same geometry from the two image rectangles alone, uncalibrated.
    WinInfo getWindowInfo(const cv::Rect& onlineImageRect, const cv::Rect& refImageRect,
                          RegistratorBase* registrator, const cv::Rect& onlineWinRect, int padding) const;

    // offset: shift (-5..+5 per axis) by which the online content of
    // onlineRect lies displaced from the reference content of refRect; the
    // reference is compared as it is, not eroded.
    void calibrate(const cv::Mat& grayImage, const cv::Rect& onlineRect, const cv::Mat& refImage,
                   const cv::Rect& refRect, cv::Point& offset) const;

    // Writes one window's thresholds into threshMat's innerRect.
    void binarizeWindow(const cv::Mat& grayImage, const cv::Mat& refImage, cv::Mat& threshMat,
                        const WinInfo& winInfo) const;

protected:
    // The per-window steps, in calling order.
    WinData getWindowData(const cv::Mat& win, const cv::Mat& matchedWin, const cv::Mat& refWin) const;
    // Smallest level whose cumulative count reaches share p of size's pixels.
    float calcHistPercentile(const cv::Mat& hist, const cv::Size& size, double p, int histSize) const;
    // Sets threshMat's innerRect to the window's low threshold.
    LamInfo calcWindowThreshold(const WinData& winData, const WinInfo& winInfo, cv::Mat& threshMat) const;
    // Raises the threshold to a mid threshold inside the reference laminate
    // regions that the online window shows in mid gray.
    void refineWindowBinary(const WinData& winData, const WinInfo& winInfo, const LamInfo& lamInfo,
                            cv::Mat& threshMat) const;

private:
    void checkParams() const;
    // The laminate peak of calcWindowThreshold, before the valley search.
    int findLaminatePeak(const WinData& winData, const WinInfo& winInfo, int lamUpperGL) const;
    // The threshold above the laminate peak from valley, second peak and tail.
    double thresholdAbovePeak(const cv::Mat& lamHistBlur, int peak, int lamUpperGL) const;
    // The mid threshold of the selected mid-gray pixels of mean gray mean.
    double calcMidThresh(const cv::Mat& lamHistBlur, double mean, const LamInfo& lamInfo) const;

    Params params;
};

static_assert(std::is_standard_layout<Binarization::Params>::value, "Params is written raw");
static_assert(std::is_trivially_copyable<Binarization::Params>::value, "Params is written raw");
static_assert(sizeof(Binarization::Params) == 80, "Params is written as 80 bytes");
static_assert(offsetof(Binarization::Params, lowThreshOffset) == 0, "Params layout");
static_assert(offsetof(Binarization::Params, midThreshOffset) == 8, "Params layout");
static_assert(offsetof(Binarization::Params, maxLowThresh) == 16, "Params layout");
static_assert(offsetof(Binarization::Params, maxMidThresh) == 24, "Params layout");
static_assert(offsetof(Binarization::Params, laminateLowGrayLevel) == 32, "Params layout");
static_assert(offsetof(Binarization::Params, laminateHighGrayLevel) == 40, "Params layout");
static_assert(offsetof(Binarization::Params, conductorGrayLevel) == 48, "Params layout");
static_assert(offsetof(Binarization::Params, lamTailCount) == 56, "Params layout");
static_assert(offsetof(Binarization::Params, windowSize) == 64, "Params layout");
static_assert(offsetof(Binarization::Params, padding) == 68, "Params layout");
static_assert(offsetof(Binarization::Params, erosionSize) == 72, "Params layout");
static_assert(sizeof(cv::Size) == 8, "erosionSize is two 32-bit ints");
