#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

// The loader's container of one window's reference contours. It mirrors the
// layout of the library's contour set field by field (same fields, same
// order) but uses ordinary allocation, so the library can take it over with
// a field-by-field assignment.

struct RefCELPoint {
    cv::Point2f pos;
    cv::Point2f dir;
};

struct RefCELIndex {
    int index = -1;
    float t = 0.0f;
};

struct RefFixedThinInfo {
    RefCELIndex begin;
    RefCELIndex middle;
    RefCELIndex end;
    float value = 0.0f;
};

struct RefCEL {
    std::vector<RefCELPoint> points;
    float length = 0.0f;
    float maxSegment = 0.0f;
    int id = 0;
    int sourceId = -1;
    bool enabled = true;
    bool matched = false;
    std::vector<RefCELIndex> keys;
    std::vector<RefFixedThinInfo> fixedThinInfos;
};

struct RefCELs {
    std::vector<RefCEL> cels;
    int count = 0;
    bool indexed = true;
    bool tag = false;
};
