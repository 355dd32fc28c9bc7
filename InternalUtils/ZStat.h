#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

// Stateless histogram statistics of single-channel images.
// Histograms are histSize x 1 CV_32F matrices of unit-width bins over [0, histSize).
// Safe to call from any thread; each call works on its own histogram.
class ZStat {
public:
    // Adds one count per value into hist (not cleared first). Values outside
    // [0, hist.rows) are skipped; floats are truncated toward zero.
    static void accHist(cv::Mat hist, const uint8_t* values, uint64_t count);
    static void accHist(cv::Mat hist, const uint16_t* values, uint64_t count);
    static void accHist(cv::Mat hist, const float* values, uint64_t count);

    // Smallest bin index j whose cumulative share of all elements is >= p
    // (p clamped to [0, 1]); histSize - 1 when no bin reaches it.
    // image: CV_8U, CV_16U or CV_32F, single channel, non-empty.
    static float percentile(cv::Mat image, double p, int histSize);
};
