/*
 * Finds the conductor gray level in a histogram and scales images so that this level lands on
 * targetGL.end. The different inputs all lead to the histogram form of calcConductorGL: 8-bit
 * images are histogrammed first, and colour images are reduced to their red channel or converted
 * to gray by the given weights. calcGain turns the level into a factor, which the norm functions
 * apply to the pixels, the colour weights or both. The object holds only parameters, so results
 * travel through output arguments.
 */
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "ZPCBAlgorithm/Stretching/ChannelHist.h"
#include "ZPCBAlgorithm/Stretching/StretchingUtils.h"
#include "foundation/base/ZAssert.h"
#include "foundation/image/RowBands.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
using zcv::stretching::histMass;

namespace {

// dst := src * gain as 8-bit, band by band; dst may be src.
void scaleTo8U(const cv::Mat& src, cv::Mat& dst, float gain) {
    // create keeps a buffer whose size and type already match, which is what allows dst to be src.
    dst.create(src.size(), CV_MAKETYPE(CV_8U, src.channels()));
    forEachRowBand(src.rows, [&](cv::Range rows) {
        // The band header already has the right size and type, so convertTo writes straight into
        // dst's rows; values scaled beyond 255 saturate.
        cv::Mat band = dst.rowRange(rows);
        src.rowRange(rows).convertTo(band, CV_8U, gain);
    });
}

}  // namespace

Stretching::Params::Params()
    : mode(0),
      conductorCoverage(0.96),
      lamMassRatio(0.95),
      lamLowTail(0.05),
      initRGB(1.0f, 0.0f, 0.0f, 0.0f, 1.0f),
      targetGL(40, 240),
      winSize(256),
      winBorder(0),
      minCropRatio(0.2),
      contourRatioFactor(21.0),
      scale(1),
      erosionSize(5, 5) {}

Stretching::Stretching(const Params& params) : params(params) {
    // Must come before the next check, because a remainder by zero is undefined.
    Z_Assert(params.scale != 0);
    Z_Assert(4 % params.scale == 0);
}

void Stretching::calcHighestPeakOfPanelHist(const cv::Mat& hist, const cv::Mat& weighted, int& peak,
                                            double& coverage) const {
    cv::Point max_loc;
    // The peak is located in weighted, but the coverage below is measured on hist. An all-zero
    // weighted histogram reports row 0, which the check then refuses.
    cv::minMaxLoc(weighted, nullptr, nullptr, nullptr, &max_loc);
    if (max_loc.y <= 0) {
        std::printf("Stretching error: invalid Stretching::Params::initRGB");
        std::fflush(stdout);
    }
    Z_Assert(max_loc.y > 0);
    peak = max_loc.y;
    coverage = histMass(hist, 0, peak + 1) / histMass(hist);
}

void Stretching::calcConductorGL(const cv::Mat& histOrGray, int& conductorGL) const {
    // Recurses just once, since the histogram passed on is CV_32F.
    if (histOrGray.depth() == CV_8U) {
        calcConductorGL(zcv::channelHist(histOrGray, 0), conductorGL);
        return;
    }
    const cv::Mat& hist = histOrGray;
    Z_Assert(hist.type() == CV_32F && hist.cols == 1 && hist.rows > 0);

    // A 5-bin moving average, weighted by sqrt(gray) to favour the bright
    // conductor peak.
    cv::Mat hist_avg;
    cv::blur(hist, hist_avg, cv::Size(1, 5), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat hist_mul_val = cv::Mat::zeros(hist_avg.size(), hist_avg.type());
    for (int i = 0; i < hist_avg.rows; ++i) {
        hist_mul_val.at<float>(i) = hist_avg.at<float>(i) * std::sqrt(static_cast<float>(i));
    }
    int conductor_gl = 0;
    double coverage = 0.0;
    calcHighestPeakOfPanelHist(hist_avg, hist_mul_val, conductor_gl, coverage);

    // Too much mass above the peak: look again above it. Each pass moves the
    // peak strictly upward, or fails the peak check when nothing lies above.
    while (params.conductorCoverage > coverage) {
        cv::Mat high_hist_mul_val = cv::Mat::zeros(hist_avg.size(), hist_avg.type());
        // The weight restarts from zero at the old peak, so that bin cannot win again: with the
        // peak at 100, bin 100 weighs 0, bin 104 weighs 2 and bin 109 weighs 3. With
        // conductorCoverage 0.96, a peak holding 0.90 of the mass at or below it leads to such a
        // pass.
        for (int j = conductor_gl; j < hist_avg.rows; ++j) {
            high_hist_mul_val.at<float>(j) =
                hist_avg.at<float>(j) * std::sqrt(static_cast<float>(j) - static_cast<float>(conductor_gl));
        }
        calcHighestPeakOfPanelHist(hist_avg, high_hist_mul_val, conductor_gl, coverage);
        std::printf("Info: Stretching::calcConductorGL -- Conductor GL = %d, Coverage = %f\n", conductor_gl,
                    coverage);
    }
    // Assigned after the search, so a failed peak check leaves the caller's value untouched.
    conductorGL = conductor_gl;
}

void Stretching::calcConductorGL(const cv::Mat& bgr, const PanelInfo& panelInfo, int& conductorGL) const {
    Z_Assert(bgr.type() == CV_8UC3);
    calcConductorGL(zcv::channelHist(bgr(panelInfo.onlineRect), 2), conductorGL);
}

float Stretching::calcGain(const cv::Mat& gray, int& conductorGL) const {
    Z_Assert(gray.depth() == CV_8U);
    calcConductorGL(gray, conductorGL);
    // The peak check guarantees a level of at least 1, so the division is defined. A target of 240
    // and a conductor at 160 give a gain of 1.5.
    return static_cast<float>(params.targetGL.end) / static_cast<float>(conductorGL);
}

void Stretching::normGrayImage(const cv::Mat& srcGray, cv::Mat& dst, int& conductorGL) const {
    Z_Assert(srcGray.type() == CV_8U);
    // The gain is taken before dst is written, and conductorGL reports the level of the unscaled
    // source.
    const float gain = calcGain(srcGray, conductorGL);
    scaleTo8U(srcGray, dst, gain);
}

// Updates just the weights and the level; the gray image is a by-product that is thrown away.
void Stretching::normColorImage(const cv::Mat& color, ColorWeight& weight, int& conductorGL) const {
    Z_Assert(color.type() == CV_8UC3);
    cv::Mat gray_image;
    scaleColorWeight(color, weight, gray_image, conductorGL);
}

void Stretching::normColorImage(const cv::Mat& color, ColorWeight& weight, cv::Mat& dst,
                                int& conductorGL) const {
    Z_Assert(color.type() == CV_8UC3);
    cv::Mat gray_image;
    const float gain = scaleColorWeight(color, weight, gray_image, conductorGL);
    scaleTo8U(gray_image, dst, gain);
}

float Stretching::scaleColorWeight(const cv::Mat& color, ColorWeight& weight, cv::Mat& grayImage,
                                   int& conductorGL) const {
    // cv::transform takes the channels in image order: b, g, r, then the bias.
    transformInRowBands(color, grayImage, cv::Matx14d(weight.b, weight.g, weight.r, weight.bias), CV_8U);
    // conductorGL is measured on the gray image made with the incoming weights, so the gain must
    // be known before they are changed.
    const float gain = calcGain(grayImage, conductorGL);
    weight.r *= gain;
    weight.g *= gain;
    weight.b *= gain;
    return gain;
}
