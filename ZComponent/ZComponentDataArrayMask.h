#pragma once

#include <opencv2/core.hpp>

// A selection over the components of a ZComponentDataArray: entry i of a
// continuous arraySize x 1 CV_8U column is 255 when component i is selected,
// 0 when not. The selected count is cached once known (-1 while unknown).
// Copies share the column.
class ZComponentDataArrayMask {
public:
    ZComponentDataArrayMask();
    // All entries clear; size > 0.
    explicit ZComponentDataArrayMask(int size);
    // Shares indexMask, a non-empty CV_8U column; a column that is not
    // continuous is copied, since entries are addressed by offset.
    explicit ZComponentDataArrayMask(cv::Mat indexMask);
    ZComponentDataArrayMask(cv::Mat indexMask, int count);
    ZComponentDataArrayMask(const ZComponentDataArrayMask&) = default;
    ZComponentDataArrayMask& operator=(const ZComponentDataArrayMask&) = default;
    ZComponentDataArrayMask(ZComponentDataArrayMask&&) = default;
    ZComponentDataArrayMask& operator=(ZComponentDataArrayMask&&) = default;

    int size() const { return arraySize; }
    int count() const;
    unsigned char get(int index) const;
    // Nonzero value selects (stored as 255), 0 clears; keeps a known count right.
    void set(int index, unsigned char value);
    cv::Mat& getMat() { return indexMask; }
    const cv::Mat& getMat() const { return indexMask; }
    unsigned char* getData() { return data; }
    const unsigned char* getData() const { return data; }

    ZComponentDataArrayMask operator-(const ZComponentDataArrayMask& mask) const;  // difference
    ZComponentDataArrayMask operator&(const ZComponentDataArrayMask& mask) const;
    ZComponentDataArrayMask operator^(const ZComponentDataArrayMask& mask) const;
    ZComponentDataArrayMask operator|(const ZComponentDataArrayMask& mask) const;
    ZComponentDataArrayMask operator+(const ZComponentDataArrayMask& mask) const;  // union
    ZComponentDataArrayMask operator~() const;

private:
    cv::Mat indexMask;
    unsigned char* data;
    int arraySize;
    mutable int selectedCount;
};
