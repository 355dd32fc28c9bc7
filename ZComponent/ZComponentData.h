#pragma once

#include <opencv2/core.hpp>

// One connected component stored as the end points of its runs.
//
// compPts is N x 2 CV_32S of (x, y) image positions, scanFlags N x 1 CV_8U.
// Reading from row 0: a nonzero flag at row i makes rows i and i + 1 the two
// ends of one run and the next run starts at i + 2; a zero flag makes row i
// a one-pixel run. Runs are horizontal, or vertical in a transposed record,
// whose imageSize holds the image's width and height exchanged.
// Copies share the matrices' data.
class ZComponentData {
public:
    ZComponentData();
    ZComponentData(cv::Size imageSize, cv::Mat compPts, cv::Mat scanFlags, int area, bool transposed);
    ZComponentData(const ZComponentData&) = default;
    ZComponentData& operator=(const ZComponentData&) = default;
    ZComponentData(ZComponentData&&) = default;
    ZComponentData& operator=(ZComponentData&&) = default;

    int getArea() const { return area; }
    cv::Mat& getCompPts() { return compPts; }
    const cv::Mat& getCompPts() const { return compPts; }
    cv::Mat& getScanFlags() { return scanFlags; }
    const cv::Mat& getScanFlags() const { return scanFlags; }
    cv::Mat getCompPtsCopy() const { return compPts; }
    cv::Size& getImageSize() { return imageSize; }
    const cv::Size& getImageSize() const { return imageSize; }
    bool isEmpty() const { return empty; }
    bool isTransposed() const { return transposed; }

    // In image coordinates in both orientations; empty for an empty record.
    cv::Rect getBoundingRect() const;
    cv::RotatedRect getMinAreaRect() const;

private:
    bool empty;
    bool transposed;
    cv::Size imageSize;
    cv::Mat compPts;
    cv::Mat scanFlags;
    int area;
};
