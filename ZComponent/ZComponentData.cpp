/*
 * Holds one component as its run end points and derives its boxes from those points alone, which
 * is enough because the pixels of a run lie between its ends. The matrices are shared with the
 * caller.
 */
#include "ZComponent/ZComponentData.h"

#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

ZComponentData::ZComponentData() : empty(true), transposed(false), imageSize(0, 0), area(0) {}

ZComponentData::ZComponentData(cv::Size imageSize, cv::Mat compPts, cv::Mat scanFlags, int area,
                               bool transposed)
    : empty(true), transposed(transposed), imageSize(imageSize), area(area) {
    Z_Assert(compPts.rows == scanFlags.rows);
    empty = compPts.rows == 0;
    this->compPts = compPts;
    this->scanFlags = scanFlags;
}

cv::Rect ZComponentData::getBoundingRect() const {
    if (compPts.rows == 0) return cv::Rect();
    // Both end pixels count: x from 3 to 7 gives a width of 5.
    return cv::boundingRect(compPts);
}

cv::RotatedRect ZComponentData::getMinAreaRect() const {
    if (compPts.rows == 0) return cv::RotatedRect();
    return cv::minAreaRect(compPts);
}
