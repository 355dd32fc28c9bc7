#pragma once

#include "tests/support/ImageShift.h"

#include <opencv2/core.hpp>

// Synthetic panels for the stretching tests.
namespace stretching_test {

// Conductor squares (255) of the given side on a square grid of the given
// pitch, laminate 0 elsewhere.
cv::Mat squaresReference(cv::Size size, int side, int pitch);

// Random conductor rectangles (255) on laminate: texture for the shift search.
cv::Mat randomReference(cv::Size size, int count, uint64 seed);

// The reference eroded by an ellipse of the given size, as the calibration
// compares it: an online image equal to it places every tile exactly.
cv::Mat erodedReference(const cv::Mat& ref, cv::Size erosionSize);

// A BGR image holding conBgr where ref is conductor and lamBgr elsewhere.
cv::Mat paintColors(const cv::Mat& ref, const cv::Vec3b& conBgr, const cv::Vec3b& lamBgr);

// image plus Gaussian noise of the given sigma, saturated to 8 bits.
cv::Mat withNoise(const cv::Mat& image, double sigma, uint64 seed);

// An image of the type whose every value is drawn uniformly from 0 to 255.
cv::Mat uniformNoise(cv::Size size, int type, uint64 seed);

using testsupport::shifted;

}  // namespace stretching_test
