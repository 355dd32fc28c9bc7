/*
 * Derives a panel's gray-level statistics: the conductor level and the laminate's median, peak and
 * range. calcPanelStats adds up masked histograms over the tiles, smooths the laminate ones and
 * scales them to percent, and calcHistStats works from those alone. Its order matters: the
 * conductor level decides where laminate is cut off, the median is the floor for the peak, and
 * both start the range search. Histograms are single columns, so a row index is a gray level.
 */
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "ZPCBAlgorithm/Stretching/StretchingUtils.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using zcv::stretching::erodeEllipse;
using zcv::stretching::grayHist;
using zcv::stretching::histMass;

namespace {

// Also the half width of the laminate windows in calcHistStats and of the tail scan in
// calcLamGLRange.
constexpr int kConMassHalfWidth = 30;
constexpr int kLamCut = 10;

cv::Mat blurRows(const cv::Mat& hist, int rows) {
    cv::Mat out;
    // A moving average along the gray levels: with 9 rows, a lone bin of 90 at level 100 becomes
    // 10 at each level from 96 to 104.
    cv::blur(hist, out, cv::Size(1, rows), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    return out;
}

float histAt(const cv::Mat& hist, int row) { return hist.at<float>(row); }

// One tile's gray histograms.
struct TileHists {
    cv::Mat con;
    cv::Mat lam;
    cv::Mat innerLam;
};

}  // namespace

PanelStats Stretching::calcPanelStats(const cv::Mat& online, const cv::Mat& refImage,
                                      RegistratorBase* mapper) const {
    Z_Assert(refImage.type() == CV_8U);
    const PanelInfo panel_info = getPanelInfo(online, refImage, mapper);
    const cv::Rect ref_rect = panel_info.refRect;

    cv::Mat con_hist_sum = cv::Mat::zeros(256, 1, CV_32F);
    cv::Mat lam_hist_sum = cv::Mat::zeros(256, 1, CV_32F);
    cv::Mat inner_lam_hist_sum = cv::Mat::zeros(256, 1, CV_32F);
    const auto measure = [&](const WinInfo& win_info) {
        const cv::Mat ref_roi = refImage(win_info.refRect);
        const cv::Mat online_roi = online(win_info.onlineRect);
        const WinData win_data = getWindowData(ref_roi, ref_roi, online_roi);

        // Laminate: outside the grown conductor; inner laminate: laminate
        // farther than the 15 x 15 ellipse from conductor.
        cv::Mat win_lam_mask;
        cv::bitwise_not(win_data.dilatedRef, win_lam_mask);
        const cv::Mat win_inner_lam_mask = erodeEllipse(win_lam_mask, cv::Size(15, 15));

        TileHists h;
        h.con = grayHist(online_roi, win_data.conductorMask);
        h.lam = grayHist(online_roi, win_lam_mask);
        h.innerLam = grayHist(online_roi, win_inner_lam_mask);
        return h;
    };
    forEachTile(online, refImage, mapper, ref_rect, measure, [&](const TileHists& h) {
        con_hist_sum += h.con;
        lam_hist_sum += h.lam;
        inner_lam_hist_sum += h.innerLam;
    });

    cv::Mat con_hist = con_hist_sum.clone();
    cv::Mat lam_hist = blurRows(lam_hist_sum, 9);
    cv::Mat inner_lam_hist = blurRows(inner_lam_hist_sum, 9);

    // Percent of the panel's counted pixels. A panel without any counted pixel
    // has no statistics.
    const double panel_mass = histMass(con_hist) + histMass(lam_hist);
    Z_Assert(panel_mass > 0.0);
    const double s = panel_mass / 100.0;
    con_hist /= s;
    lam_hist /= s;
    inner_lam_hist /= s;
    // Laminate lying next to conductor.
    const cv::Mat low_lam_hist = lam_hist - inner_lam_hist;

    PanelStats result;
    result.conHist = con_hist;
    result.lamHist = lam_hist;
    // result.lamHist shares its data with lam_hist, so the cut made inside this call shows in the
    // returned histogram as well. Clone first if the full laminate histogram is needed.
    result.histStats = calcHistStats(con_hist, lam_hist, low_lam_hist);
    return result;
}

HistStats Stretching::calcHistStats(const cv::Mat& conHist, const cv::Mat& lamHist,
                                    const cv::Mat& lowLamHist) const {
    Z_Assert(conHist.type() == CV_32F && conHist.cols == 1);
    Z_Assert(lamHist.type() == CV_32F && lamHist.size() == conHist.size());
    Z_Assert(lowLamHist.type() == CV_32F && lowLamHist.size() == conHist.size());
    const int rows = conHist.rows;

    HistStats stats;
    calcConductorGL(conHist, stats.conductorGL);
    const int con_gl = stats.conductorGL;
    stats.conMass = histMass(conHist, con_gl - kConMassHalfWidth, con_gl + kConMassHalfWidth);

    // Laminate at or near the conductor level is taken as conductor; the cut
    // writes through the callers' headers.
    cv::Mat lam_hist = lamHist;
    cv::Mat low_lam_hist = lowLamHist;
    // A conductor level of 180 clears the bins from 170 up. Below level 10 the clamp to 0 keeps
    // the row range valid and clears everything.
    lam_hist.rowRange(std::max(0, con_gl - kLamCut), rows).setTo(0);
    low_lam_hist.rowRange(std::max(0, con_gl - kLamCut), rows).setTo(0);

    const cv::Mat con_hist_avg = blurRows(conHist, 5);
    cv::Mat lam_sub_con_hist = cv::max(lam_hist - con_hist_avg, 0.0);
    lam_sub_con_hist.rowRange(con_gl, rows).setTo(0);

    calcHistMedian(low_lam_hist, stats.lamMedianGL);

    cv::Mat lam_hist_mul_val = cv::Mat::zeros(lam_hist.size(), CV_32F);
    for (int i = 0; i < rows; ++i) {
        // The root favours brighter bins: level 100 is weighted by 10, level 25 by 5, and level 0
        // drops out.
        lam_hist_mul_val.at<float>(i) = histAt(lam_hist, i) * std::sqrt(static_cast<float>(i));
    }
    calcLowLamPeak(lam_hist_mul_val, stats.lamPeakGL);
    stats.lamPeakGL = std::max(stats.lamPeakGL, stats.lamMedianGL);

    // With a median of 60 and a peak of 100 the windows meet at 80 and reach down to 30 and up to
    // 130.
    const int mid = (stats.lamMedianGL + stats.lamPeakGL) / 2;
    stats.lamLowMass = histMass(lam_hist, stats.lamMedianGL - kConMassHalfWidth, mid);
    stats.lamPeakMass = histMass(lam_hist, mid, stats.lamPeakGL + kConMassHalfWidth);

    // Too little laminate around the median and the peak: look for the peak
    // between the first one and the conductor.
    const double share = (stats.lamLowMass + stats.lamPeakMass) / histMass(lam_hist);
    // Without laminate left after the cut, share is NaN, the comparison is false and the first
    // peak stands.
    if (stats.lamLowMass < 0 || params.conductorCoverage > share) {
        cv::Mat high_lam_hist_mul_val = cv::Mat::zeros(lam_hist.size(), CV_32F);
        for (int j = stats.lamPeakGL; j < con_gl; ++j) {
            // The weight is zero at the old peak and largest midway to the conductor, so neither
            // end can win: between 60 and 160, level 110 gets the root of 50.
            const float w = std::min(static_cast<float>(j - stats.lamPeakGL), static_cast<float>(con_gl - j));
            high_lam_hist_mul_val.at<float>(j) = histAt(lam_hist, j) * std::sqrt(w);
        }
        calcLowLamPeak(high_lam_hist_mul_val, stats.lamPeakGL);
        // If nothing lies between the old peak and the conductor, the search returns 0 and the
        // median takes over.
        stats.lamPeakGL = std::max(stats.lamPeakGL, stats.lamMedianGL);
    }

    calcLamGLRange(lam_sub_con_hist, stats, params.lamMassRatio);
    return stats;
}

void Stretching::calcHistMedian(const cv::Mat& hist, int& median) const {
    Z_Assert(hist.type() == CV_32F && hist.cols == 1);
    // Dark bins count one tenth.
    cv::Mat weighted = hist.clone();
    cv::Mat dark = weighted.rowRange(0, std::min(10, weighted.rows));
    // dark is a view into the clone, so this scales weighted and leaves the caller's histogram
    // alone. With 20 at level 5, 3 at level 50 and 4 at level 60, the weighted half is 4.5 and the
    // median is 50 instead of 5.
    dark /= 10.0;
    const double half = histMass(weighted) / 2.0;
    double sum = 0.0;
    median = 0;
    for (int i = 0; i < weighted.rows; ++i) {
        sum += histAt(weighted, i);
        if (sum >= half) {
            median = i;
            return;
        }
    }
}

void Stretching::calcLowLamPeak(const cv::Mat& weighted, int& peak) const {
    cv::Point low_lam_max_loc;
    cv::minMaxLoc(weighted, nullptr, nullptr, nullptr, &low_lam_max_loc);
    peak = low_lam_max_loc.y;
}

void Stretching::calcLamGLRange(const cv::Mat& hist, HistStats& stats, double massRatio) const {
    Z_Assert(hist.type() == CV_32F && hist.cols == 1 && hist.rows > 0);
    const int rows = hist.rows;
    const double target = histMass(hist) * massRatio;
    int low = stats.lamMedianGL;
    int high = stats.lamPeakGL;
    // Needs lamMedianGL <= lamPeakGL, which calcHistStats ensures by raising the peak to the
    // median.
    double mass = histMass(hist, low, high + 1);

    // Grow [low, high] toward the heavier neighbour (ties go up) until it
    // holds the target mass; empty neighbours widen both ends. The range
    // never leaves the histogram.
    while (target > mass) {
        const bool can_low = low > 0;
        const bool can_high = high < rows - 1;
        // Ends the search when the whole histogram is covered, for example with a massRatio above
        // 1.
        if (!can_low && !can_high) break;
        const double left = can_low ? histAt(hist, low - 1) : 0.0;
        const double right = can_high ? histAt(hist, high + 1) : 0.0;
        if (left < 1e-5 && right < 1e-5) {
            if (can_low) --low;
            if (can_high) ++high;
        } else if (left > right) {
            mass += left;
            --low;
        } else {
            mass += right;
            ++high;
        }
    }
    stats.lamLowGL = low;
    stats.lamHighGL = high;

    // The low end is where the laminate's dark tail reaches lamLowTail of the panel.
    const double tail = params.lamLowTail * 100.0;
    double acc = 0.0;
    int i = std::max(0, stats.lamMedianGL - kConMassHalfWidth);
    // With a median of 60, a tail of 2 and 0.5 in each bin, the scan starts at 30 and stops at 34
    // after four bins. If the tail is never reached, i ends one past the median and the minimum
    // below brings it back.
    while (i <= stats.lamMedianGL && i < rows && acc < tail) {
        acc += histAt(hist, i);
        ++i;
    }
    stats.lamLowGL = std::min(stats.lamMedianGL, i);
}

void Stretching::flattenLowLamPeak(const cv::Mat& lamHist, const cv::Mat& weighted, HistStats& stats) const {
    cv::Point max_loc;
    cv::minMaxLoc(weighted, nullptr, nullptr, nullptr, &max_loc);
    const int y = max_loc.y;
    stats.lamPeakGL = std::max(y, stats.lamMedianGL);
    cv::Mat copy = lamHist.clone();
    float sum = 0.0f;
    // The walk is centred on the maximum itself, not on the peak raised to the median, and ends
    // after 30 levels or when either mirrored index would leave the histogram.
    for (int i = 0; i < 30 && y - i >= 0 && y + i < copy.rows; ++i) {
        sum += 2.0f * copy.at<float>(y + i);
        copy.at<float>(y - i) -= copy.at<float>(y + i);
    }
    copy.rowRange(y, copy.rows).setTo(0);
    stats.lamPeakMass = sum;
}
