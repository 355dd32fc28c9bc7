#pragma once

#include "pipeline/records/DefectBase.h"

#include <opencv2/core/types.hpp>

#include <vector>

// Defect records: a DefectBase and DefectTag head, then the points and
// measurements of the kind. Plain values; the lists use the standard allocator.

// Codes 11 to 14 (round pads).
struct PadDefect : DefectBase, DefectTag {
    std::vector<cv::Point2f> points;                 // 13, 14: online run
    std::vector<std::vector<cv::Point2f>> contours;  // 11, 12: every online contour
    std::vector<cv::Point2f> refPoints;              // 13, 14: matching reference points
    float expectedDiameter = 0.f;
    float measuredDiameter = 0.f;
    float depth = 0.f;
    float length = 0.f;
    float area = 0.f;
};

// Codes 6 to 9 (conductor lines).
struct LineDefect : DefectBase, DefectTag {
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> refPoints;
    float refWidth = 0.f;
    float lineWidth = 0.f;
    float depth = 0.f;
    float length = 0.f;
    float area = 0.f;
};

// Same fields as LineDefect; held apart in FeatureDefects::extraDefects.
struct FeatureExtraDefect : LineDefect {};

// Codes 16 to 18 (polygons).
struct PolygonDefect : DefectBase, DefectTag {
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> refPoints;
    float depth = 0.f;
    float length = 0.f;
    float area = 0.f;
};

// The records below belong to the inspection result; nothing in the learning
// library fills them.
struct WindowDefect : DefectBase, DefectTag {
    std::vector<std::vector<cv::Point2f>> contours;
    cv::Point2f point{0.f, 0.f};
    float valueA = 0.f;
    float valueB = 0.f;
};

struct WindowPointDefect : DefectBase, DefectTag {
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> refPoints;
    float valueA = 0.f;
};

struct PlacedDefect : DefectBase, DefectTag {
    std::vector<cv::Point2f> points;
    double valueA = 0.0;
};

// Only `contours` is part of the encoding; `points` survives a read untouched.
struct ContourPlacedDefect : DefectBase, DefectTag {
    std::vector<std::vector<cv::Point2f>> contours;
    std::vector<cv::Point2f> points;
};

struct BoardDefect : DefectBase, DefectTag {
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> refPoints;
    int count = 0;
    float valueA = 0.f;
    float valueB = 0.f;
};
