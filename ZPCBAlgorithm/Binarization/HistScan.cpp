/*
 * Bounds-checked lookups and linear scans over one-column float histograms, where both extreme
 * searches share one template and differ only in the comparison they pass in.
 */
#include "ZPCBAlgorithm/Binarization/HistScan.h"

#include <algorithm>
#include <cmath>

namespace zcv {
namespace binarization {

namespace {

constexpr double kLevelLimit = 1 << 20;

// The first strict improvement wins, so ties keep the lowest level.
template <class Better>
int firstExtremeLoc(const cv::Mat& hist, int begin, int end, Better better) {
    begin = std::max(begin, 0);
    // The end is exclusive: with 256 rows, [250, 270) scans 250 to 255, and [256, 266) is empty
    // and gives -1.
    end = std::min(end, std::min(hist.rows, kGrayLevels));
    if (begin >= end) return -1;
    int best = begin;
    float best_value = hist.at<float>(begin);
    for (int i = begin + 1; i < end; ++i) {
        const float v = hist.at<float>(i);
        if (better(v, best_value)) {
            best = i;
            best_value = v;
        }
    }
    return best;
}

}  // namespace

float histBin(const cv::Mat& hist, int i) {
    // An index past the last row of a shorter histogram also reads as 0.
    if (i < 0 || i >= std::min(hist.rows, kGrayLevels)) return 0.0f;
    return hist.at<float>(i);
}

int firstMaxLoc(const cv::Mat& hist, int begin, int end) {
    return firstExtremeLoc(hist, begin, end, [](float v, float best) { return v > best; });
}

int firstMinLoc(const cv::Mat& hist, int begin, int end) {
    return firstExtremeLoc(hist, begin, end, [](float v, float best) { return v < best; });
}

int truncLevel(double value) {
    // Without this test NaN would fail the comparison in std::max and come out as -kLevelLimit.
    if (std::isnan(value)) return 0;
    // The clamp must precede the cast, which is undefined for doubles beyond int's range; 37.9
    // gives 37.
    return static_cast<int>(std::min(kLevelLimit, std::max(-kLevelLimit, value)));
}

}  // namespace binarization
}  // namespace zcv
