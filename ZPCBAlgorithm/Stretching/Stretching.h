#pragma once

#include "ZPCBAlgorithm/Stretching/ColorWeight.h"
#include "ZPCBAlgorithm/Stretching/ContInfo.h"
#include "ZPCBAlgorithm/Stretching/HistStats.h"
#include "ZPCBAlgorithm/Stretching/PanelColorInfo.h"
#include "ZPCBAlgorithm/Stretching/PanelInfo.h"
#include "ZPCBAlgorithm/Stretching/PanelStats.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

class RegistratorBase;

// Finds where conductor and laminate lie on the gray scale of a board panel,
// learns colour-to-gray weights and normalises images so that conductor comes
// out at a fixed target gray. The reference image is the board's conductor
// image in reference coordinates (CV_8U, 255 on conductor, 0 on laminate);
// points move between the two images only through the mapper.
//
// Holds nothing but its parameters; every operation is const and may run on
// several threads at once, each call on its own images. The panel-wide sums
// measure their tiles on OpenMP threads, mapping through the mapper from
// all of them at once. Preconditions raise cv::Exception (-215); diagnostics
// go to standard output.
class Stretching {
public:
    struct Params {
        Params();

        int mode;                   // 0: red/green hue weights, 1: gray weights with a bias
        double conductorCoverage;   // share of the conductor histogram at or below its peak
        double lamMassRatio;        // share of the laminate mass the laminate gray range encloses
        double lamLowTail;          // low laminate tail, share of the panel
        ColorWeight initRGB;        // fallback colour weights
        cv::Range targetGL;         // start: laminate target gray, end: conductor target gray
        int winSize;                // tile step (the tiling always uses 256)
        int winBorder;              // tile border (the tiling always uses 0)
        double minCropRatio;        // lower bound of the laminate crop ratio
        double contourRatioFactor;  // contour ratio to crop ratio
        int scale;                  // must divide 4
        cv::Size erosionSize;       // ellipse that shrinks the reference conductor into the conductor mask
    };

    // One reference tile placed in the online image. refRect and onlineRect
    // have the same size; both are empty when the tile misses the online image.
    struct WinInfo {
        cv::Rect refWinRect;  // requested tile clipped to the reference image
        cv::Rect refRect;     // part of the tile inside the online image, reference coordinates
        cv::Rect onlineRect;  // the same part in online coordinates
    };

    // Masks of one tile; the first three share the inputs.
    struct WinData {
        cv::Mat refWin;
        cv::Mat maskSrc;
        cv::Mat onlineWin;
        cv::Mat dilatedRef;     // maskSrc grown by a 3 x 3 ellipse
        cv::Mat erodedRef;      // maskSrc shrunk by a 3 x 3 ellipse
        cv::Mat conductorMask;  // maskSrc shrunk by the erosionSize ellipse
    };

    explicit Stretching(const Params& params);

    // Conductor and laminate histograms of the online/reference overlap (online:
    // the normalised 8-bit gray image) and their statistics.
    PanelStats calcPanelStats(const cv::Mat& online, const cv::Mat& refImage, RegistratorBase* mapper) const;

    // dst := srcGray scaled so that its conductor gray level reaches targetGL.end.
    void normGrayImage(const cv::Mat& srcGray, cv::Mat& dst, int& conductorGL) const;

    // Converts a BGR image to gray with weight, normalises it like normGrayImage
    // and scales weight's r, g and b by the same gain.
    void normColorImage(const cv::Mat& color, ColorWeight& weight, cv::Mat& dst, int& conductorGL) const;
    void normColorImage(const cv::Mat& color, ColorWeight& weight, int& conductorGL) const;

    // Learns the panel's conductor gray level (red channel), mean colours and
    // colour-to-gray weights by mode. Too little data gives initRGB with valid 0.
    PanelColorInfo learnColorWeight(const cv::Mat& colorImage, const cv::Mat& grayImage,
                                    const cv::Mat& refImage, RegistratorBase* mapper) const;
    // The same, fed only by pixels near the critical areas (criticalImage:
    // reference coordinates, non-zero = critical).
    PanelColorInfo learnColorWeight(const cv::Mat& colorImage, const cv::Mat& grayImage,
                                    const cv::Mat& refImage, const cv::Mat& criticalImage,
                                    RegistratorBase* mapper) const;

    // Panel and tile mapping.
    PanelInfo getPanelInfo(const cv::Mat& online, const cv::Mat& refImage, RegistratorBase* mapper) const;
    WinInfo getWindowInfo(const cv::Mat& online, const cv::Mat& refImage, RegistratorBase* mapper,
                          const cv::Rect& refWinRect) const;
    // offset: shift (-5..+5 per axis) that moves the online window onto the
    // reference eroded by erosionSize.
    void calibrate(const cv::Mat& online, const cv::Rect& onlineRect, const cv::Mat& refImage,
                   const cv::Rect& refRect, cv::Point& offset) const;
    WinData getWindowData(const cv::Mat& refWin, const cv::Mat& maskSrc, const cv::Mat& onlineWin) const;
    ContInfo calcContourInfo(const cv::Mat& refWin, const cv::Mat& mask) const;

    // Conductor gray level and gain targetGL.end / conductorGL.
    float calcGain(const cv::Mat& gray, int& conductorGL) const;
    // On a CV_32F histogram (256 x 1, row i = weight of gray i) or on an 8-bit
    // image, whose channel 0 is histogrammed first: the two forms share one
    // signature and are told apart by depth.
    void calcConductorGL(const cv::Mat& histOrGray, int& conductorGL) const;
    // The red channel of an 8-bit BGR image inside panelInfo.onlineRect.
    void calcConductorGL(const cv::Mat& bgr, const PanelInfo& panelInfo, int& conductorGL) const;
    void calcHighestPeakOfPanelHist(const cv::Mat& hist, const cv::Mat& weighted, int& peak,
                                    double& coverage) const;

    // Histogram statistics; writes the cut into lamHist and lowLamHist.
    HistStats calcHistStats(const cv::Mat& conHist, const cv::Mat& lamHist, const cv::Mat& lowLamHist) const;
    void calcHistMedian(const cv::Mat& hist, int& median) const;
    void calcLowLamPeak(const cv::Mat& weighted, int& peak) const;
    void calcLamGLRange(const cv::Mat& hist, HistStats& stats, double massRatio) const;
    void flattenLowLamPeak(const cv::Mat& lamHist, const cv::Mat& weighted, HistStats& stats) const;

    // Colour-weight learning steps.
    cv::Mat cropLamHist(cv::Mat conHist, cv::Mat lamHist, double cropRatio) const;
    cv::Mat learnHueWeight(cv::Mat conHist, cv::Mat lamHist) const;
    cv::Mat learnGrayBias(cv::Vec3d conRgb, cv::Vec3d lamRgb, cv::Mat conHist, cv::Mat lamHist) const;
    // Contour ratio to crop ratio: ratio * contourRatioFactor clamped to
    // [minCropRatio, 1]; an infinite or undefined ratio gives 1.
    double calcCropRatio(double contourRatio) const;

private:
    // The panel is tiled in 256 x 256 reference tiles whatever winSize and
    // winBorder hold.
    static constexpr int kTileSide = 256;

    // Tiles measured at once: bounds the measures held before they are added.
    static constexpr long kTileBatch = 64;

    // measure(winInfo) for every tile of refRect that lands in the online
    // image, on several threads; add(measure) on the calling thread in tile
    // order (rows outer), so that sums come out as on one thread. A tile's
    // failure is raised after its batch, the first tile's first.
    template <class Measure, class Add>
    void forEachTile(const cv::Mat& online, const cv::Mat& refImage, RegistratorBase* mapper,
                     const cv::Rect& refRect, Measure measure, Add add) const;

    // Gray image of color under weight; scales weight's r, g, b by the
    // returned gain.
    float scaleColorWeight(const cv::Mat& color, ColorWeight& weight, cv::Mat& grayImage,
                           int& conductorGL) const;
    PanelColorInfo learnColorWeight(const cv::Mat& colorImage, const cv::Mat& grayImage,
                                    const cv::Mat& refImage, const cv::Mat* criticalImage,
                                    RegistratorBase* mapper) const;
    PanelColorInfo learnFromHistograms(PanelColorInfo result, const cv::Mat& conHistSum,
                                       const cv::Mat& lamHistSum, double cropRatio) const;

    Params params;
};

template <class Measure, class Add>
void Stretching::forEachTile(const cv::Mat& online, const cv::Mat& refImage, RegistratorBase* mapper,
                             const cv::Rect& refRect, Measure measure, Add add) const {
    using Result = decltype(measure(std::declval<const WinInfo&>()));
    std::vector<cv::Rect> tiles;
    for (int y = refRect.y; y < refRect.y + refRect.height; y += kTileSide) {
        for (int x = refRect.x; x < refRect.x + refRect.width; x += kTileSide) {
            tiles.emplace_back(x, y, kTileSide, kTileSide);
        }
    }
    const long count = static_cast<long>(tiles.size());
    for (long begin = 0; begin < count; begin += kTileBatch) {
        const long n = std::min(kTileBatch, count - begin);
        std::vector<Result> results(n);
        std::vector<char> landed(n, 0);
        std::vector<std::exception_ptr> failures(n);
#pragma omp parallel for schedule(static)
        for (long i = 0; i < n; ++i) {
            try {
                const WinInfo win_info = getWindowInfo(online, refImage, mapper, tiles[begin + i]);
                if (win_info.onlineRect.area() == 0) continue;
                results[i] = measure(win_info);
                landed[i] = 1;
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
        for (long i = 0; i < n; ++i) {
            if (failures[i]) std::rethrow_exception(failures[i]);
            if (landed[i]) add(results[i]);
        }
    }
}
