/*
 * Builds synthetic reference and gray images and runs single steps of Binarization on them. The
 * window helpers derive the geometry from an identity mapper, fetch the window data and then
 * compute thresholds into a map that starts at 0. The random images depend only on their arguments
 * and seed, so tests can repeat them.
 */
#include "tests/ZPCBAlgorithm/Binarization/BinarizationProbe.h"

#include <opencv2/imgproc.hpp>

namespace binarization_test {

// The by-value Mat shares its pixels with the caller's, so painting a row range changes the parent
// image. k counts pixels in raster order: with 288 columns, k = 290 is row 1, column 2. A recipe
// with more pixels than the image fails the assertion.
void paintRaster(cv::Mat image, const Recipe& recipe, int fill) {
    CV_Assert(image.type() == CV_8U);
    int k = 0;
    const int total = image.rows * image.cols;
    for (const auto& level : recipe) {
        for (int n = 0; n < level.second; ++n, ++k) {
            CV_Assert(k < total);
            image.at<uchar>(k / image.cols, k % image.cols) = static_cast<uchar>(level.first);
        }
    }
    for (; k < total; ++k) image.at<uchar>(k / image.cols, k % image.cols) = static_cast<uchar>(fill);
}

Recipe levelRun(int from, int to, int count) {
    Recipe recipe;
    for (int g = from; g <= to; ++g) recipe.emplace_back(g, count);
    return recipe;
}

SyntheticWindow laminateBand(int first, int end, const Recipe& recipe, int fill) {
    SyntheticWindow w;
    w.ref = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(255));
    w.ref.rowRange(first, end).setTo(0);
    w.gray = cv::Mat(kSide, kSide, CV_8U, cv::Scalar(kConductorGray));
    // For rows [100, 110) this paints 101..108, which hold 8 * 288 = 2304 pixels; the recipe must
    // not exceed that.
    paintRaster(w.gray.rowRange(first + 1, end - 1), recipe, fill);
    return w;
}

Binarization::WinInfo wholeWindowInfo(const Binarization& binarization, cv::Size size) {
    AffineTestRegistrator identity;
    const cv::Rect image(cv::Point(0, 0), size);
    return binarization.getWindowInfo(image, image, &identity, image, kPadding);
}

LamInfo windowThreshold(const BinarizationProbe& probe, const SyntheticWindow& window, cv::Mat& threshMat) {
    const Binarization::WinInfo info = wholeWindowInfo(probe, window.gray.size());
    const Binarization::WinData data = probe.getWindowData(window.gray, window.gray, window.ref);
    threshMat = cv::Mat::zeros(window.gray.size(), CV_8U);
    return probe.calcWindowThreshold(data, info, threshMat);
}

cv::Mat refinedThresholds(const BinarizationProbe& probe, const SyntheticWindow& window, LamInfo& lamInfo) {
    const Binarization::WinInfo info = wholeWindowInfo(probe, window.gray.size());
    const Binarization::WinData data = probe.getWindowData(window.gray, window.gray, window.ref);
    cv::Mat threshMat = cv::Mat::zeros(window.gray.size(), CV_8U);
    lamInfo = probe.calcWindowThreshold(data, info, threshMat);
    // Refinement takes the LamInfo and the map produced by the threshold step, so it has to run
    // second.
    probe.refineWindowBinary(data, info, lamInfo, threshMat);
    return threshMat;
}

cv::Mat randomBoard(cv::Size size, uint64 seed) {
    cv::RNG rng(seed);
    cv::Mat ref = cv::Mat::zeros(size, CV_8U);
    // One shape per 2500 pixels, so 1000 x 800 gets 320. Shapes may overlap.
    const int count = size.area() / 2500;
    for (int i = 0; i < count; ++i) {
        const cv::Point p(rng.uniform(0, size.width), rng.uniform(0, size.height));
        if (rng.uniform(0, 2) == 0) {
            ref(cv::Rect(p, cv::Size(rng.uniform(8, 40), rng.uniform(8, 40))) & cv::Rect(cv::Point(), size))
                .setTo(255);
        } else {
            const cv::Point d = rng.uniform(0, 2) == 0 ? cv::Point(rng.uniform(40, 160), 0)
                                                       : cv::Point(0, rng.uniform(40, 160));
            cv::line(ref, p, p + d, cv::Scalar(255), rng.uniform(4, 10));
        }
    }
    return ref;
}

cv::Mat renderGray(const cv::Mat& ref, int conductorGray, int laminateGray, int noise, uint64 seed) {
    cv::Mat gray(ref.size(), CV_8U, cv::Scalar(laminateGray));
    gray.setTo(conductorGray, ref);
    if (noise > 0) {
        // Signed 16-bit leaves room for negative noise and sums above 255; converting back
        // saturates, so 250 + 10 becomes 255. The upper bound of fill is exclusive, hence noise +
        // 1.
        cv::Mat n(ref.size(), CV_16S);
        cv::RNG rng(seed);
        rng.fill(n, cv::RNG::UNIFORM, -noise, noise + 1);
        cv::Mat g16;
        gray.convertTo(g16, CV_16S);
        g16 += n;
        g16.convertTo(gray, CV_8U);
    }
    return gray;
}

}  // namespace binarization_test
