/*
 * Learns red and green weights that pull conductor and laminate pixels apart into two gray levels;
 * both fits give blue no weight. Masks cut from the reference sort each tile's online pixels into
 * the two classes, and their red-green histograms and colour sums are added up over the panel. The
 * laminate histogram is then cropped to the part nearest the conductor, both are scaled to equal
 * mass, and a least-squares fit aims conductor at params.targetGL.end and laminate at
 * params.targetGL.start. The order matters: the mass check guards the crop, and the scaling needs
 * the cropped mass.
 */
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "ZPCBAlgorithm/Stretching/StretchingUtils.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <queue>
#include <utility>
#include <vector>

using zcv::stretching::dilateEllipse;
using zcv::stretching::histMass;

namespace {

// Compared with unscaled histogram sums, so it is a pixel count that each class must reach before
// a fit is tried.
constexpr double kMinHistMass = 100000.0;
constexpr double kNormalisedMass = 10000.0;

// Red (channel 2) against green (channel 1): row = red, column = green.
cv::Mat redGreenHist(const cv::Mat& bgr, const cv::Mat& mask) {
    // The first channel listed becomes the row. Swapping the two would silently exchange red and
    // green in cropLamHist and in both fits.
    const int channels[] = {2, 1};
    const int hist_size[] = {256, 256};
    // The upper bound is exclusive, so 256 gives each value from 0 to 255 its own bin.
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range, range};
    cv::Mat hist;
    cv::calcHist(&bgr, 1, channels, mask, hist, 2, hist_size, ranges, true, false);
    return hist;
}

// Sums of the mean colour under a mask, weighted by its pixel count.
struct ColorSum {
    cv::Scalar sum = cv::Scalar::all(0);
    int count = 0;

    void add(const ColorSum& part) {
        sum += part.sum;
        count += part.count;
    }
    // Mean in the order red, green, blue; zero without pixels.
    cv::Vec3d rgb() const {
        if (count <= 0) return cv::Vec3d(0, 0, 0);
        const cv::Scalar mean = sum / count;
        return cv::Vec3d(mean[2], mean[1], mean[0]);
    }
};

// One mask's share of a ColorSum.
ColorSum colorPart(const cv::Mat& image, const cv::Mat& mask) {
    ColorSum part;
    part.count = cv::countNonZero(mask);
    // Mean times count restores the plain sum, so tiles are weighted by pixels: 100 pixels of mean
    // 50 and 300 of mean 90 give (5000 + 27000) / 400 = 80, not 70. A mask with no pixel set adds
    // nothing.
    part.sum = cv::mean(image, mask) * part.count;
    return part;
}

// What one tile adds to the panel's sums.
struct TileColor {
    cv::Mat conHist;
    cv::Mat lamHist;
    int contourCount = 0;
    int lamMaskCount = 0;
    ColorSum con;
    ColorSum lam;
};

// One sample row per histogram count: conductor bins first, then laminate,
// each row-major. makeRow turns bin (red, green) into the row of A.
template <class MakeRow>
void buildSamples(const cv::Mat& conHist, const cv::Mat& lamHist, float conTarget, float lamTarget,
                  MakeRow makeRow, cv::Mat& A, cv::Mat& B) {
    cv::Mat panel_con_hist, panel_lam_hist;
    // The conversion rounds each bin to whole samples, so a bin below half a sample vanishes. n is
    // summed after rounding because the loops below fill exactly that many rows.
    conHist.convertTo(panel_con_hist, CV_32S);
    lamHist.convertTo(panel_lam_hist, CV_32S);
    const int n = static_cast<int>(cv::sum(panel_con_hist)[0] + cv::sum(panel_lam_hist)[0]);
    Z_Assert(n > 0);
    A.create(n, 2, CV_32F);
    B.create(n, 1, CV_32F);
    int k = 0;
    const std::pair<const cv::Mat*, float> classes[] = {{&panel_con_hist, conTarget},
                                                        {&panel_lam_hist, lamTarget}};
    for (const auto& c : classes) {
        const cv::Mat& hist = *c.first;
        for (int r = 0; r < hist.rows; ++r) {
            for (int g = 0; g < hist.cols; ++g) {
                const int copies = hist.at<int>(r, g);
                // Repeating a row works as a weight in least squares: 40 copies pull the fit 40
                // times as hard as one.
                for (int i = 0; i < copies; ++i, ++k) {
                    const cv::Vec2f row = makeRow(r, g);
                    A.at<float>(k, 0) = row[0];
                    A.at<float>(k, 1) = row[1];
                    B.at<float>(k) = c.second;
                }
            }
        }
    }
}

}  // namespace

// Turns the contour ratio into the share of laminate mass to keep. With a factor of 2 and a
// minimum of 0.2, a ratio of 0.3 gives 0.6 and a ratio of 0.05 gives 0.2.
double Stretching::calcCropRatio(double contourRatio) const {
    // The constant first: std::min and std::max return it when the other
    // argument is not a number.
    return std::max(params.minCropRatio, std::min(1.0, contourRatio * params.contourRatioFactor));
}

PanelColorInfo Stretching::learnColorWeight(const cv::Mat& colorImage, const cv::Mat& grayImage,
                                            const cv::Mat& refImage, RegistratorBase* mapper) const {
    return learnColorWeight(colorImage, grayImage, refImage, nullptr, mapper);
}

PanelColorInfo Stretching::learnColorWeight(const cv::Mat& colorImage, const cv::Mat& grayImage,
                                            const cv::Mat& refImage, const cv::Mat& criticalImage,
                                            RegistratorBase* mapper) const {
    // The address is never null, so an empty criticalImage does not select the plain mode; it must
    // match refImage in size like any other.
    return learnColorWeight(colorImage, grayImage, refImage, &criticalImage, mapper);
}

PanelColorInfo Stretching::learnColorWeight(const cv::Mat& colorImage, const cv::Mat& grayImage,
                                            const cv::Mat& refImage, const cv::Mat* criticalImage,
                                            RegistratorBase* mapper) const {
    Z_Assert(colorImage.type() == CV_8UC3);
    Z_Assert(refImage.type() == CV_8U);
    Z_Assert(grayImage.size() == colorImage.size());
    if (criticalImage != nullptr) {
        Z_Assert(criticalImage->type() == CV_8U && criticalImage->size() == refImage.size());
    }

    const PanelInfo panel_info = getPanelInfo(grayImage, refImage, mapper);
    PanelColorInfo result;
    // A panel outside the online image has no conductor level; it ends in the
    // too-little-data branch below.
    if (panel_info.onlineRect.area() > 0) {
        calcConductorGL(colorImage, panel_info, result.conductorGL);
    }
    const cv::Rect ref_rect = panel_info.refRect;

    cv::Mat con_hist_sum = cv::Mat::zeros(256, 256, CV_32F);
    cv::Mat lam_hist_sum = cv::Mat::zeros(256, 256, CV_32F);
    ColorSum con_rgb, lam_rgb;
    int contour_count = 0;
    int lam_mask_count = 0;
    const auto measure = [&](const WinInfo& win_info) {
        const cv::Mat ref_roi = refImage(win_info.refRect);
        const cv::Mat online_roi = colorImage(win_info.onlineRect);
        const WinData win_data = getWindowData(ref_roi, ref_roi, online_roi);

        cv::Mat win_lam_mask;
        // Inverting yields a clean split only for 0 and 255: a value in between would stay nonzero
        // and count as laminate as well.
        cv::bitwise_not(win_data.dilatedRef, win_lam_mask);
        const cv::Mat win_con_mask = criticalImage ? win_data.erodedRef : win_data.conductorMask;

        // Histogram masks: the plain masks, or only what lies near critical
        // areas (in new matrices: the plain masks still give the mean colours).
        cv::Mat hist_con_mask, hist_lam_mask, contour_mask;
        if (criticalImage != nullptr) {
            cv::Mat critical_mask;
            cv::threshold((*criticalImage)(win_info.refRect), critical_mask, 0, 255, cv::THRESH_BINARY);
            const cv::Mat dilated_critical_mask = dilateEllipse(critical_mask, cv::Size(9, 9));
            cv::bitwise_and(win_con_mask, dilated_critical_mask, hist_con_mask);
            cv::bitwise_and(win_lam_mask, dilated_critical_mask, hist_lam_mask);
            contour_mask = dilated_critical_mask;
        } else {
            // contour_mask stays empty on this path, which calcContourInfo takes as no mask.
            hist_con_mask = win_con_mask;
            hist_lam_mask = win_lam_mask;
        }
        TileColor t;
        t.conHist = redGreenHist(online_roi, hist_con_mask);
        t.lamHist = redGreenHist(online_roi, hist_lam_mask);
        t.contourCount = static_cast<int>(calcContourInfo(ref_roi, contour_mask).contourCount);
        // Counted under the histogram mask, so that both parts of the contour ratio come from the
        // same area.
        t.lamMaskCount = cv::countNonZero(hist_lam_mask);
        // Mean colours always under the plain masks.
        t.con = colorPart(online_roi, win_con_mask);
        t.lam = colorPart(online_roi, win_lam_mask);
        return t;
    };
    forEachTile(grayImage, refImage, mapper, ref_rect, measure, [&](const TileColor& t) {
        con_hist_sum += t.conHist;
        lam_hist_sum += t.lamHist;
        contour_count += t.contourCount;
        lam_mask_count += t.lamMaskCount;
        con_rgb.add(t.con);
        lam_rgb.add(t.lam);
    });
    result.conRgb = con_rgb.rgb();
    result.lamRgb = lam_rgb.rgb();

    // Both operands are double, so a laminate count of zero gives infinity or NaN instead of a
    // trap; with a positive contourRatioFactor calcCropRatio treats either like a ratio at the
    // upper limit.
    const double contour_ratio = static_cast<double>(contour_count) / static_cast<double>(lam_mask_count);
    std::printf("contour ratio = %f\n", contour_ratio);
    const double crop_ratio = calcCropRatio(contour_ratio);
    if (criticalImage != nullptr) std::printf("crop_ratio = %f\n", crop_ratio);

    return learnFromHistograms(result, con_hist_sum, lam_hist_sum, crop_ratio);
}

PanelColorInfo Stretching::learnFromHistograms(PanelColorInfo result, const cv::Mat& conHistSum,
                                               const cv::Mat& lamHistSum, double cropRatio) const {
    // The last argument, 0 here and 1 for learned weights, is what marks the result invalid.
    const ColorWeight fallback(params.initRGB.r, params.initRGB.g, params.initRGB.b, params.initRGB.bias, 0.0f);

    // Too little data is no error: the caller gets the initial weights marked
    // invalid. Checked before the crop, which cannot cope with empty histograms.
    const double con_cnt = histMass(conHistSum);
    const double lam_cnt = histMass(lamHistSum);
    if (con_cnt < kMinHistMass || lam_cnt < kMinHistMass) {
        result.weight = fallback;
        return result;
    }
    cv::Mat crop_lam_hist = cropLamHist(conHistSum, lamHistSum, cropRatio);
    const double crop_lam_cnt = histMass(crop_lam_hist);
    // An empty crop (peaks in one row or column of the histogram) gives nothing to fit.
    if (!(crop_lam_cnt > 0.0)) {
        result.weight = fallback;
        return result;
    }

    // About 5000 samples of each class.
    cv::Mat con_hist = conHistSum / (con_cnt / kNormalisedMass);
    crop_lam_hist /= crop_lam_cnt / kNormalisedMass;
    // Each class now has mass 10000, together 20000, so the scale is 2 and each ends at 5000.
    // Equal masses keep the larger class from dominating the fit.
    const double panel_scale = (histMass(con_hist) + histMass(crop_lam_hist)) / kNormalisedMass;
    con_hist /= panel_scale;
    crop_lam_hist /= panel_scale;

    switch (params.mode) {
        case 0: {
            const cv::Mat w_hue = learnHueWeight(con_hist, crop_lam_hist);
            // The solution follows the column order of learnHueWeight: green first, then red.
            const float w_green = w_hue.at<float>(0);
            const float w_red = w_hue.at<float>(1);
            Z_Assert(fabs(w_hue.at<float>(1)) > 0.0f);
            if (w_red < 0) std::printf("Streching warning: weight of red = %f\n", w_red);
            ColorWeight color_weight(w_red, w_green, 0.0f, 0.0f, 1.0f);
            // Dividing by the magnitude keeps the signs: red -0.8 and green 0.4 become -1 and 0.5.
            // If green is at least as large, the weights stay as solved.
            if (std::fabs(w_red) > std::fabs(w_green)) {
                color_weight.r /= std::fabs(w_red);
                color_weight.g /= std::fabs(w_red);
            }
            result.weight = color_weight;
            break;
        }
        case 1: {
            const cv::Mat w = learnGrayBias(result.conRgb, result.lamRgb, con_hist, crop_lam_hist);
            result.weight = ColorWeight(w.at<float>(0), w.at<float>(1), w.at<float>(2), w.at<float>(3), 1.0f);
            break;
        }
        default:
            std::printf("Streching warning: undefined color mode\n");
            break;
    }
    return result;
}

cv::Mat Stretching::cropLamHist(cv::Mat conHist, cv::Mat lamHist, double cropRatio) const {
    Z_Assert(conHist.type() == CV_32F && conHist.rows == 256 && conHist.cols == 256);
    Z_Assert(lamHist.type() == CV_32F && lamHist.size() == conHist.size());
    const cv::Rect hist_rect(0, 0, 256, 256);

    cv::Point con_max_loc;
    // The peak is where conductor exceeds laminate most, so a colour common in both classes does
    // not win. In these points x is green and y is red.
    cv::minMaxLoc(conHist - lamHist, nullptr, nullptr, nullptr, &con_max_loc);

    // Laminate bins at least as red and as green as the conductor peak do not count.
    cv::Mat lam_sub_con_hist = cv::max(lamHist - conHist, 0.0);
    lam_sub_con_hist(cv::Rect(con_max_loc, cv::Point(256, 256))).setTo(0);
    cv::Point lam_max_loc;
    cv::minMaxLoc(lam_sub_con_hist, nullptr, nullptr, nullptr, &lam_max_loc);

    // The quadrant from the conductor peak toward the laminate peak.
    const cv::Point corner(lam_max_loc.x > con_max_loc.x ? 256 : 0, lam_max_loc.y > con_max_loc.y ? 256 : 0);
    const cv::Rect lam_rect(con_max_loc, corner);
    const cv::Point2f dir(lam_max_loc - con_max_loc);
    Z_Assert(norm(dir) > 0.0);
    const cv::Point2f norm_dir = dir / cv::norm(dir);

    // Bins in order of increasing projection on the peak-to-peak direction.
    using Entry = std::pair<float, cv::Point>;
    // Compares the key alone, since cv::Point has no ordering for the default pair comparison to
    // use.
    const auto lower_key = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    std::priority_queue<Entry, std::vector<Entry>, decltype(lower_key)> queue(lower_key);
    for (int r = lam_rect.y; r < lam_rect.y + lam_rect.height; ++r) {
        for (int c = lam_rect.x; c < lam_rect.x + lam_rect.width; ++c) {
            const cv::Point pt(c, r);
            // The queue pops its largest key first, so the projection is negated to get the bins
            // nearest the conductor peak first.
            queue.push(Entry(-norm_dir.dot(cv::Point2f(pt - con_max_loc)), pt));
        }
    }
    const double total = cv::sum(lam_sub_con_hist(lam_rect))[0];
    const double target = total * cropRatio;
    double acc = 0.0;
    float last = 0.0f;
    // Walks away from the conductor until cropRatio of the quadrant's mass is collected; last
    // keeps the projection of the final bin taken. The empty check ends the walk should rounding
    // keep acc below target.
    while (!queue.empty() && target > acc) {
        const Entry top = queue.top();
        queue.pop();
        acc += lam_sub_con_hist.at<float>(top.second);
        last = -top.first;
    }

    // Continuing the example, the direction is about (-0.447, -0.894); a last of 100 rounds to a
    // step of (-45, -89) and puts the foot at green 75, red 111.
    const cv::Point proj_foot = con_max_loc + cv::Point(norm_dir * last);
    // The kept part is the box between peak and foot, not the whole strip walked above, so it can
    // hold clearly less than cropRatio of the mass.
    const cv::Rect lam_crop_roi = cv::Rect(con_max_loc, proj_foot) & hist_rect;
    cv::Mat crop_lam_hist = cv::Mat::zeros(256, 256, CV_32F);
    // Peaks in one row or column give a box without area; the result then stays all zero, which
    // learnFromHistograms answers with the fallback weights.
    if (lam_crop_roi.area() > 0) lam_sub_con_hist(lam_crop_roi).copyTo(crop_lam_hist(lam_crop_roi));
    std::cout << "proj_foot = " << proj_foot << std::endl;
    return crop_lam_hist;
}

cv::Mat Stretching::learnHueWeight(cv::Mat conHist, cv::Mat lamHist) const {
    cv::Mat A, B;
    // Fits green * w0 + red * w1 to the target level with no constant term, so black always maps
    // to 0.
    buildSamples(conHist, lamHist, static_cast<float>(params.targetGL.end),
                 static_cast<float>(params.targetGL.start),
                 [](int r, int g) { return cv::Vec2f(static_cast<float>(g), static_cast<float>(r)); }, A, B);
    cv::Mat w_hue;
    cv::solve(A, B, w_hue, cv::DECOMP_SVD);
    std::cout << w_hue << std::endl;
    return w_hue;
}

cv::Mat Stretching::learnGrayBias(cv::Vec3d conRgb, cv::Vec3d lamRgb, cv::Mat conHist, cv::Mat lamHist) const {
    const cv::Point2f con_rg(static_cast<float>(conRgb[0]), static_cast<float>(conRgb[1]));
    const cv::Point2f lam_rg(static_cast<float>(lamRgb[0]), static_cast<float>(lamRgb[1]));
    const cv::Point2f diff_rg = con_rg - lam_rg;
    const cv::Point2f abs_diff_rg(std::fabs(diff_rg.x), std::fabs(diff_rg.y));
    const double length = cv::norm(abs_diff_rg);
    // Equal red and green means leave no direction to project on, and the division below would
    // fail.
    Z_Assert(length > 0);
    // x: red weight, y: green weight.
    const cv::Point2f weight_rg = abs_diff_rg / length;

    cv::Mat A, B;
    buildSamples(conHist, lamHist, static_cast<float>(params.targetGL.end),
                 static_cast<float>(params.targetGL.start),
                 [&weight_rg](int r, int g) {
                     // Reduces a bin to one number along that direction, leaving only a gain and a
                     // bias to solve for. In the example the two means project to 160 + 72 = 232
                     // and 64 + 18 = 82.
                     const float p = static_cast<float>(g) * weight_rg.y + static_cast<float>(r) * weight_rg.x;
                     return cv::Vec2f(p, 1.0f);
                 },
                 A, B);
    cv::Mat C;
    cv::solve(A, B, C, cv::DECOMP_SVD);
    std::cout << C << std::endl;
    const float a = C.at<float>(0);
    const float b = C.at<float>(1);
    // Spreads the gain back over red and green, in the order red, green, blue, bias that
    // learnFromHistograms reads. If the example's means alone had to reach 200 and 50, a would be
    // 1 and b -32, giving (0.8, 0.6, 0, -32).
    cv::Mat W = (cv::Mat_<float>(4, 1) << a * weight_rg.x, a * weight_rg.y, 0.0f, b);
    std::cout << W << std::endl;
    return W;
}
