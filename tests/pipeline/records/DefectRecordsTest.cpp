/*
 * Pins three properties of the defect records: the values a new one starts with, that a copy has
 * lists of its own, and where the common head lies in memory. Each test builds its own records, so
 * their order does not matter.
 */
#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureDefects.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DefectRecords, DefaultFeatureDefects) {
    FeatureDefects d;
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.subtype, 4);
    EXPECT_TRUE(d.padDefects.empty());
    EXPECT_TRUE(d.lineDefects.empty());
    EXPECT_TRUE(d.extraDefects.empty());
    EXPECT_TRUE(d.polygonDefects.empty());
}

TEST(DefectRecords, DefaultPadDefect) {
    PadDefect d;
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.id, -1);
    EXPECT_EQ(d.groupId, -1);
    EXPECT_EQ(d.markId, -1);
    EXPECT_EQ(d.tagId, -1);
    EXPECT_EQ(d.tagIndex, -1);
    EXPECT_EQ(d.center, cv::Point2f(0, 0));
    EXPECT_EQ(d.markBox, cv::Rect_<float>());
    for (float f : {d.expectedDiameter, d.measuredDiameter, d.depth, d.length, d.area}) EXPECT_EQ(f, 0.f);
}

// The copy is changed in three ways, by writing an element, growing an inner list and clearing a
// list, and the source must show none of them.
TEST(DefectRecords, CopiedPadDefectOwnsItsLists) {
    PadDefect source;
    source.points = {{1, 2}};
    source.contours = {{{3, 4}, {5, 6}}};
    source.refPoints = {{7, 8}};
    PadDefect copy = source;
    copy.points[0].x = 100;
    copy.contours[0].push_back({9, 9});
    copy.refPoints.clear();
    EXPECT_EQ(source.points[0].x, 1.f);
    EXPECT_EQ(source.contours[0].size(), 2u);
    EXPECT_EQ(source.refPoints.size(), 1u);
}

TEST(DefectRecords, HeadLayoutIsFixed) {
    // The head sits at the start of every record, DefectTag right after DefectBase.
    LineDefect d;
    // Each static_cast first moves the pointer to its base part, so the difference of the byte
    // pointers is the offset of DefectTag within a LineDefect.
    const auto* base = reinterpret_cast<const unsigned char*>(static_cast<const DefectBase*>(&d));
    const auto* tag = reinterpret_cast<const unsigned char*>(static_cast<const DefectTag*>(&d));
    EXPECT_EQ(tag - base, 64);
    // The offset alone would not notice DefectTag itself growing; the sum of both sizes does.
    EXPECT_EQ(sizeof(DefectBase) + sizeof(DefectTag), 76u);
}

TEST(DefectRecords, ExtraDefectHasTheLineDefectDefaults) {
    FeatureExtraDefect d;
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.refWidth, 0.f);
    EXPECT_TRUE(d.points.empty());
}
