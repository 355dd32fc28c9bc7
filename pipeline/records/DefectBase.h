#pragma once

#include <opencv2/core/types.hpp>

#include <cstddef>

// Common head of every defect record. The learning library sets only `type`;
// the other fields belong to the inspection side and are carried as plain
// data. The layout is part of the result format (64 bytes, no padding).
struct DefectBase {
    int id = -1;
    int groupId = -1;
    int type = 0;  // defect code
    cv::Point2f center{0.f, 0.f};
    cv::Rect_<float> box{0.f, 0.f, 0.f, 0.f};
    int markId = -1;
    cv::Point2f markCenter{0.f, 0.f};  // where the result view marks the defect
    cv::Rect_<float> markBox{0.f, 0.f, 0.f, 0.f};
};

// Follows DefectBase in every defect record (12 bytes).
struct DefectTag {
    int tagId = -1;
    int tagIndex = -1;
    int mode = 1;  // the mode of the detect call that produced the defect
};

static_assert(sizeof(DefectBase) == 64, "DefectBase is a 64-byte record");
static_assert(offsetof(DefectBase, type) == 8 && offsetof(DefectBase, center) == 12 &&
                  offsetof(DefectBase, box) == 20 && offsetof(DefectBase, markId) == 36 &&
                  offsetof(DefectBase, markCenter) == 40 && offsetof(DefectBase, markBox) == 48,
              "DefectBase field offsets");
static_assert(sizeof(DefectTag) == 12 && offsetof(DefectTag, mode) == 8, "DefectTag layout");
