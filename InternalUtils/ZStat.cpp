/*
 * Counts pixel values into unit-width bins and reads a percentile off the running sum of those
 * counts. percentile leaves the bulk of the counting to cv::calcHist and hands the elements its
 * reshaped view leaves out to accHist, which adds them to the same histogram. The accHist
 * overloads check the histogram's shape, then use one loop for integers and another for floats.
 */
#include "InternalUtils/ZStat.h"

#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

template <class T>
void accumulate(cv::Mat& hist, const T* values, uint64_t count) {
    float* bins = hist.ptr<float>();
    // Stepping by the row stride in elements keeps the bin address right even when hist is one
    // column of a wider matrix.
    const size_t step = hist.step1();
    const int rows = hist.rows;
    for (uint64_t k = 0; k < count; ++k) {
        const int i = static_cast<int>(values[k]);
        if (i >= 0 && i < rows) bins[static_cast<size_t>(i) * step] += 1.0f;
    }
}

// NaN and values far outside int's range must be rejected before the
// conversion, which would otherwise be undefined.
void accumulateFloat(cv::Mat& hist, const float* values, uint64_t count) {
    float* bins = hist.ptr<float>();
    const size_t step = hist.step1();
    const float rows = static_cast<float>(hist.rows);
    for (uint64_t k = 0; k < count; ++k) {
        const float v = values[k];
        // The negated test also skips NaN, which fails both comparisons; -0.5 passes and truncates
        // to bin 0.
        if (!(v > -1.0f && v < rows)) continue;
        const int i = static_cast<int>(v);
        if (i >= 0 && i < hist.rows) bins[static_cast<size_t>(i) * step] += 1.0f;
    }
}

void accumulateTail(cv::Mat& hist, const cv::Mat& image, size_t first, uint64_t count) {
    switch (image.type()) {
        case CV_8U: ZStat::accHist(hist, image.ptr<uint8_t>() + first, count); break;
        case CV_16U: ZStat::accHist(hist, image.ptr<uint16_t>() + first, count); break;
        default: ZStat::accHist(hist, image.ptr<float>() + first, count); break;
    }
}

}  // namespace

// hist is a by-value header that shares its pixels with the caller's matrix, so the counts land
// there.
void ZStat::accHist(cv::Mat hist, const uint8_t* values, uint64_t count) {
    Z_Assert(hist.type() == CV_32F && hist.cols == 1);
    accumulate(hist, values, count);
}

void ZStat::accHist(cv::Mat hist, const uint16_t* values, uint64_t count) {
    Z_Assert(hist.type() == CV_32F && hist.cols == 1);
    accumulate(hist, values, count);
}

void ZStat::accHist(cv::Mat hist, const float* values, uint64_t count) {
    Z_Assert(hist.type() == CV_32F && hist.cols == 1);
    accumulateFloat(hist, values, count);
}

float ZStat::percentile(cv::Mat image, double p, int histSize) {
    Z_Assert(image.empty() == false);
    Z_Assert(image.type() == CV_8U || image.type() == CV_16U || image.type() == CV_32F);
    Z_Assert(histSize >= 1);

    p = p > 0.0 ? std::min(1.0, p) : 0.0;  // NaN fails p > 0

    // A long thin list is histogrammed as rows of 256 so calcHist sees a
    // compact 2-D shape; the remainder is counted by hand.
    const size_t total = image.total();
    cv::Mat view = image;
    if (image.isContinuous() && std::min(image.rows, image.cols) < 256 && total > 65536) {
        // A 1 x 70000 image becomes 273 rows of 256 (69888 elements) over the same memory, leaving
        // 112 for the tail.
        view = cv::Mat(static_cast<int>(total / 256), 256, image.type(), image.data);
    }

    cv::Mat hist;
    const int channels[] = {0};
    const int sizes[] = {histSize};
    const float range[] = {0.0f, static_cast<float>(histSize)};
    const float* ranges[] = {range};
    cv::calcHist(&view, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);

    const size_t inView = view.total();
    // Only the reshaped view can fall short, and it requires continuous data, so offsetting one
    // pointer by inView reaches the remainder.
    if (inView < total) accumulateTail(hist, image, inView, total - inView);

    cv::Mat cdf;
    hist.convertTo(cdf, CV_64F);
    double* c = cdf.ptr<double>();
    for (int i = 1; i < histSize; ++i) c[i] += c[i - 1];
    const double n = static_cast<double>(total);
    for (int i = 0; i < histSize; ++i) c[i] /= n;

    // Counts 2, 1, 0, 1 give shares 0.5, 0.75, 0.75, 1, so p = 0.6 yields bin 1. Elements outside
    // the bins still count in n, so even the last share may stay below p.
    int result = histSize - 1;
    for (int j = 0; j < histSize; ++j) {
        if (c[j] >= p) {
            result = j;
            break;
        }
    }
    return static_cast<float>(result);
}
