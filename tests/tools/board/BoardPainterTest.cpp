#include "tools/board/BoardPainter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

// The panel's anti-aliased fills cover what their outlines enclose: a
// copper bar, and a clearance cut into copper, each paint their own width,
// whichever way round the outline runs, to the half pixel by which
// OpenCV's anti-aliased fill varies with an edge's length and phase (without
// the inset a bar painted 1 to 1.7 px wider).

namespace {

board::Outline bar(double x0, double x1, bool clockwise) {
    board::Outline o;
    o.moveTo({x0, 10.0});
    if (clockwise) {
        o.lineTo({x1, 10.0});
        o.lineTo({x1, 50.0});
        o.lineTo({x0, 50.0});
    } else {
        o.lineTo({x0, 50.0});
        o.lineTo({x1, 50.0});
        o.lineTo({x1, 10.0});
    }
    o.close();
    return o;
}

// Copper pixels across row 30, in pixel widths.
double coverage(const cv::Mat& canvas) {
    double sum = 0;
    for (int x = 0; x < canvas.cols; ++x) sum += canvas.at<uchar>(30, x) / 255.0;
    return sum;
}

}  // namespace

TEST(BoardPainter, AntialiasedFillsPaintTheirOwnWidth) {
    const cv::Matx23d identity(1, 0, 0, 0, 1, 0);
    for (const double width : {4.0, 8.66, 15.0}) {
        for (const bool clockwise : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (clockwise ? " clockwise" : " counter-clockwise"));
            cv::Mat copper(60, 60, CV_8UC1, cv::Scalar(0));
            board::paintFills({{bar(20.3, 20.3 + width, clockwise), true}}, identity, true, copper);
            EXPECT_NEAR(coverage(copper), width, 0.5);

            cv::Mat cut(60, 60, CV_8UC1, cv::Scalar(0));
            board::paintFills({{bar(5.3, 55.3, true), true}, {bar(20.3, 20.3 + width, clockwise), false}}, identity,
                              true, cut);
            cv::Mat plate(60, 60, CV_8UC1, cv::Scalar(0));
            board::paintFills({{bar(5.3, 55.3, true), true}}, identity, true, plate);
            EXPECT_NEAR(coverage(plate) - coverage(cut), width, 0.5);
        }
    }
}
