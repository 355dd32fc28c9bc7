/*
 * Counts one channel's values in parallel without locks: each row band fills its own 256-bin
 * block, and the blocks are added once the bands are done.
 */
#include "ZPCBAlgorithm/Stretching/ChannelHist.h"

#include "foundation/base/ZAssert.h"
#include "foundation/image/RowBands.h"

#include <cstdint>
#include <vector>

namespace zcv {

cv::Mat channelHist(const cv::Mat& image, int channel) {
    Z_Assert(image.depth() == CV_8U);
    Z_Assert(channel >= 0 && channel < image.channels());
    constexpr int kBins = 256;
    const int cn = image.channels();
    // Rounded up so that a last, partial band gets a block too.
    const int bands = (image.rows + kRowBandRows - 1) / kRowBandRows;
    std::vector<int64_t> counts(static_cast<size_t>(bands) * kBins, 0);
    forEachRowBand(image.rows, [&](cv::Range rows) {
        // Relies on bands starting at multiples of kRowBandRows; otherwise two bands could share a
        // block.
        int64_t* h = &counts[static_cast<size_t>(rows.start / kRowBandRows) * kBins];
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* p = image.ptr<uchar>(y) + channel;
            for (int x = 0; x < image.cols; ++x) ++h[p[x * cn]];
        }
    });
    cv::Mat hist(kBins, 1, CV_32F);
    for (int v = 0; v < kBins; ++v) {
        int64_t total = 0;
        for (int b = 0; b < bands; ++b) total += counts[static_cast<size_t>(b) * kBins + v];
        // Totals above 2^24 may be rounded by the conversion to float.
        hist.at<float>(v) = static_cast<float>(total);
    }
    return hist;
}

}  // namespace zcv
