#pragma once

#include <opencv2/core.hpp>

struct DefectBase;

// Reduces the panel image by the station's integer minification scale.
// A scale below 1 is treated as 1 (the calibration refuses such scales).
class Minifier {
public:
    struct Params {
        int scale = 1;
    };

    explicit Minifier(const Params& params) : minification(params) {}

    // Scale 1: dst shares src's pixels. Otherwise the right and bottom
    // remainders are dropped and the rest is reduced by the scale with linear
    // interpolation (an image smaller than the scale raises OpenCV's error).
    void minify(const cv::Mat& src, cv::Mat& dst) const;

    // Enlarges by the scale and pads (or crops) at the bottom and right to fullSize.
    void magnify(const cv::Mat& src, cv::Size fullSize, cv::Mat& dst) const;

    // Divides x, y, width and height by the scale (integer division).
    void minifyRect(cv::Rect& rect) const;

    // Multiplies the record's two placements (center and box, markCenter and
    // markBox) by the scale, back into full-image pixels.
    void magnifyRecord(DefectBase& record) const;

private:
    int scale() const { return minification.scale < 1 ? 1 : minification.scale; }

    Params minification;
};
