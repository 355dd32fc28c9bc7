#pragma once

#include "ZComponent/ZComponentData.h"
#include "ZComponent/ZComponentDataArrayMask.h"

#include <opencv2/core.hpp>

#include <vector>

// All components of one labelling in one set of buffers: the run end points
// and flags of every component, component after component (encoding as in
// ZComponentData), compIdxs (M x 1 CV_32S, one past the last point row of
// each component) and compAreas (M x 1 CV_32S). Components keep the order of
// discovery. Copies share the data; records from at() are views into it.
class ZComponentDataArray {
public:
    ZComponentDataArray();
    ZComponentDataArray(cv::Size imageSize, cv::Mat compPts, cv::Mat scanFlags, cv::Mat compIdxs,
                        cv::Mat compAreas, bool transposed);
    ZComponentDataArray(const ZComponentDataArray&) = default;
    ZComponentDataArray& operator=(const ZComponentDataArray&) = default;
    ZComponentDataArray(ZComponentDataArray&&) = default;
    ZComponentDataArray& operator=(ZComponentDataArray&&) = default;

    int size() const { return compAreas.rows; }
    ZComponentData at(int idx) const;
    cv::Rect getBoundingRect(int index) const;
    std::vector<cv::Rect> getBoundingRects() const;
    std::vector<cv::RotatedRect> getMinAreaRects() const;
    // The first component of the largest area; an empty record for an empty array.
    ZComponentData getMaxComponent() const;

    cv::Mat& getCompPts() { return compPts; }
    const cv::Mat& getCompPts() const { return compPts; }
    cv::Mat& getScanFlags() { return scanFlags; }
    const cv::Mat& getScanFlags() const { return scanFlags; }
    cv::Mat& getCompIdxs() { return compIdxs; }
    const cv::Mat& getCompIdxs() const { return compIdxs; }
    cv::Mat& getCompAreas() { return compAreas; }
    const cv::Mat& getCompAreas() const { return compAreas; }
    cv::Size& getImageSize() { return imageSize; }
    const cv::Size& getImageSize() const { return imageSize; }
    void setImageSize(cv::Size size) { imageSize = size; }
    bool isEmpty() const { return empty; }
    bool isTransposed() const { return transposed; }

    // Filters copy the kept components into new buffers. A count limit turns
    // into a threshold through a 10000-bin percentile: at least max(q + 1,
    // floor) where q is the (1 - maxCount / size)-percentile; at most maxCount
    // components are kept, in index order.
    ZComponentDataArray filterByArea(int minArea, int maxCount) const;
    // Length is the long side of the bounding rectangle.
    ZComponentDataArray filterByLength(int minLength, int maxCount) const;
    ZComponentDataArray filterByMask(const ZComponentDataArrayMask& mask) const;

    ZComponentDataArrayMask getMaskByArea(int minArea, int maxCount) const;
    // Selects start <= area < end.
    ZComponentDataArrayMask getMaskByArea(cv::Range areaRange) const;
    ZComponentDataArrayMask getMaskByArea(const std::vector<cv::Range>& areaRanges) const;
    ZComponentDataArrayMask getMaskByLength(int minLength, int maxCount) const;
    // Long over short side of the bounding rectangle in [minRatio, maxRatio).
    ZComponentDataArrayMask getMaskByAspectRatio(float minRatio, float maxRatio) const;
    ZComponentDataArrayMask getMaskOfMaxComponent() const;
    // Exactly min(k, size()) entries; among equal areas the lower index wins.
    ZComponentDataArrayMask getMaskOfTopKComponents(int k) const;

private:
    int beginOf(int i) const { return i == 0 ? 0 : compIdxs.at<int>(i - 1); }
    int endOf(int i) const { return compIdxs.at<int>(i); }
    cv::Rect boundingRectOf(int i) const;
    int maxComponentIndex() const;
    // A new array with the components for which keep(i) holds, at most maxCount.
    template <class Keep>
    ZComponentDataArray copyComponents(Keep keep, int maxCount) const;

    bool empty;
    bool transposed;
    cv::Size imageSize;
    cv::Mat compPts;
    cv::Mat scanFlags;
    cv::Mat compIdxs;
    cv::Mat compAreas;
};
