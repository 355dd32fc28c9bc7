/*
 * Builds repeatable input images for the stretching tests. The reference builders return 8-bit
 * masks with conductor at 255, which the erosion and colour helpers take as input. Random content
 * comes from a generator seeded by the caller, so equal arguments give equal pixels.
 */
#include "tests/ZPCBAlgorithm/Stretching/StretchingPanels.h"

#include <opencv2/imgproc.hpp>

namespace stretching_test {

cv::Mat squaresReference(cv::Size size, int side, int pitch) {
    cv::Mat ref = cv::Mat::zeros(size, CV_8U);
    // A square that would cross the edge is left out: size 768, side 64 and pitch 96 give starts
    // 24 to 696, eight per axis.
    for (int y = pitch / 4; y + side <= size.height; y += pitch) {
        for (int x = pitch / 4; x + side <= size.width; x += pitch) {
            ref(cv::Rect(x, y, side, side)).setTo(255);
        }
    }
    return ref;
}

cv::Mat randomReference(cv::Size size, int count, uint64 seed) {
    cv::RNG rng(seed);
    cv::Mat ref = cv::Mat::zeros(size, CV_8U);
    for (int i = 0; i < count; ++i) {
        // Upper bounds are exclusive, so sides run from 6 to 29. Rectangles may overlap.
        const int w = rng.uniform(6, 30);
        const int h = rng.uniform(6, 30);
        const int x = rng.uniform(0, size.width - w);
        const int y = rng.uniform(0, size.height - h);
        ref(cv::Rect(x, y, w, h)).setTo(255);
    }
    return ref;
}

cv::Mat erodedReference(const cv::Mat& ref, cv::Size erosionSize) {
    cv::Mat eroded;
    // The default border value keeps the image edge from eroding conductor that touches it.
    cv::erode(ref, eroded, cv::getStructuringElement(cv::MORPH_ELLIPSE, erosionSize), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return eroded;
}

cv::Mat paintColors(const cv::Mat& ref, const cv::Vec3b& conBgr, const cv::Vec3b& lamBgr) {
    cv::Mat color(ref.size(), CV_8UC3, cv::Scalar(lamBgr[0], lamBgr[1], lamBgr[2]));
    color.setTo(cv::Scalar(conBgr[0], conBgr[1], conBgr[2]), ref);
    return color;
}

cv::Mat withNoise(const cv::Mat& image, double sigma, uint64 seed) {
    // Signed values keep the negative half of the noise until the sum is saturated.
    cv::Mat noise(image.size(), CV_MAKETYPE(CV_16S, image.channels()));
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat out;
    cv::add(image, noise, out, cv::noArray(), image.type());
    return out;
}

cv::Mat uniformNoise(cv::Size size, int type, uint64 seed) {
    cv::Mat m(size, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

}  // namespace stretching_test
