/*
 * Pins the byte layout of the defect records and checks that decoding restores what was encoded.
 * Helpers fill a record with known values and compare two records field by field; the tests encode
 * a record, then check the byte count, read fields at fixed offsets or decode into another object.
 * The records share one start, 64 bytes of DefectBase and 12 of DefectTag, so the sizes expected
 * here build on 76.
 */
#include "tests/learning/results/SerializerTestUtil.h"

#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureDefects.h"

#include <gtest/gtest.h>

using namespace sertest;

namespace {

// Callers pass one object for both parameters, since a defect converts to DefectBase and to
// DefectTag. The ids count up from seed: 100 gives id 100, group 101, mark 102 and tag 103 and
// 104, so swapped fields show up as wrong numbers.
void fillHead(DefectBase& b, DefectTag& t, int seed) {
    b.id = seed;
    b.groupId = seed + 1;
    b.type = 13;
    b.center = {1.5f, 2.5f};
    b.box = {3, 4, 5, 6};
    b.markId = seed + 2;
    b.markCenter = {7, 8};
    b.markBox = {9, 10, 11, 12};
    t.tagId = seed + 3;
    t.tagIndex = seed + 4;
    t.mode = 2;
}

bool sameHead(const DefectBase& a, const DefectBase& b) {
    return a.id == b.id && a.groupId == b.groupId && a.type == b.type && a.center == b.center && a.box == b.box &&
           a.markId == b.markId && a.markCenter == b.markCenter && a.markBox == b.markBox;
}

bool sameTag(const DefectTag& a, const DefectTag& b) {
    return a.tagId == b.tagId && a.tagIndex == b.tagIndex && a.mode == b.mode;
}

// Exact comparison of floats is right here, because a round trip must keep the value itself and
// not one near it. A new field needs a clause here, or its loss would go unnoticed by this
// comparison.
bool samePad(const PadDefect& a, const PadDefect& b) {
    return sameHead(a, b) && sameTag(a, b) && a.points == b.points && a.contours == b.contours &&
           a.refPoints == b.refPoints && a.expectedDiameter == b.expectedDiameter &&
           a.measuredDiameter == b.measuredDiameter && a.depth == b.depth && a.length == b.length && a.area == b.area;
}

bool sameLine(const LineDefect& a, const LineDefect& b) {
    return sameHead(a, b) && sameTag(a, b) && a.points == b.points && a.refPoints == b.refPoints &&
           a.refWidth == b.refWidth && a.lineWidth == b.lineWidth && a.depth == b.depth && a.length == b.length &&
           a.area == b.area;
}

PadDefect samplePad() {
    PadDefect d;
    fillHead(d, d, 40);
    d.points = {{1, 1}, {2, 2}};
    d.contours = {{{0, 0}}, {{5, 5}, {6, 6}}};
    d.refPoints = {{3, 3}};
    d.expectedDiameter = 20;
    d.measuredDiameter = 22;
    d.depth = 1.25f;
    d.length = 4;
    d.area = 3.5f;
    return d;
}

}  // namespace

TEST(DefectEncoding, HeadFieldsAtTheirOffsets) {
    PolygonDefect d;
    fillHead(d, d, 100);
    d.depth = 0.5f;
    Bytes b = encode(d);
    ASSERT_EQ(b.size(), 64u + 12 + 4 + 4 + 12);
    EXPECT_EQ(readI32(b, 0), 100);
    EXPECT_EQ(readI32(b, 4), 101);
    EXPECT_EQ(readI32(b, 8), 13);
    EXPECT_EQ(readF32(b, 12), 1.5f);
    EXPECT_EQ(readF32(b, 16), 2.5f);
    EXPECT_EQ(readF32(b, 20), 3.f);
    EXPECT_EQ(readF32(b, 32), 6.f);
    EXPECT_EQ(readI32(b, 36), 102);
    EXPECT_EQ(readF32(b, 40), 7.f);
    EXPECT_EQ(readF32(b, 48), 9.f);
    EXPECT_EQ(readF32(b, 60), 12.f);
    EXPECT_EQ(readI32(b, 64), 103);
    EXPECT_EQ(readI32(b, 68), 104);
    EXPECT_EQ(readI32(b, 72), 2);
    EXPECT_EQ(readI32(b, 76), 0);  // points count
    EXPECT_EQ(readI32(b, 80), 0);  // refPoints count
    EXPECT_EQ(readF32(b, 84), 0.5f);
}

TEST(DefectEncoding, PadDefectRoundTripsAndRefusesEveryTruncation) {
    PadDefect d = samplePad();
    Bytes b = encode(d);
    // Lists take a 4-byte count and 8 bytes for each point. The contours add an outer count to
    // their two inner lists of 12 and 20 bytes, and the last 20 bytes are the five scalars: 76 +
    // 20 + 36 + 12 + 20 = 164.
    EXPECT_EQ(b.size(), 76u + (4 + 16) + (4 + (4 + 8) + (4 + 16)) + (4 + 8) + 20);
    PadDefect back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_TRUE(samePad(back, d));
    expectPrefixesRefused(b, PadDefect(), samePad);
}

TEST(DefectEncoding, LineAndExtraDefectsShareTheEncoding) {
    FeatureExtraDefect extra;
    fillHead(extra, extra, 7);
    extra.points = {{1, 2}};
    extra.refWidth = 12;
    extra.lineWidth = 10;
    // Copies only the LineDefect part of extra; equal bytes then show that the derived type adds
    // nothing to the encoding.
    LineDefect asLine = extra;
    EXPECT_EQ(encode(extra), encode(asLine));
    FeatureExtraDefect back;
    ASSERT_TRUE(decode(encode(extra), back));
    EXPECT_TRUE(sameLine(back, extra));
}

TEST(DefectEncoding, ContourPlacedDefectKeepsItsUnencodedPoints) {
    ContourPlacedDefect d;
    fillHead(d, d, 1);
    d.contours = {{{1, 1}, {2, 2}}};
    d.points = {{50, 50}};
    Bytes b = encode(d);
    EXPECT_EQ(b.size(), 76u + 4 + 4 + 16);
    ContourPlacedDefect target;
    target.points = {{-1, -1}, {-2, -2}};
    // The contours come from the bytes, while points, which the encoding leaves out, must keep
    // what the target held: neither emptied nor set to the {50, 50} of the source.
    ASSERT_TRUE(decode(b, target));
    EXPECT_EQ(target.contours, d.contours);
    EXPECT_EQ(target.points, (std::vector<cv::Point2f>{{-1, -1}, {-2, -2}}));
}

TEST(DefectEncoding, InspectionSideRecordsRoundTrip) {
    WindowDefect w;
    fillHead(w, w, 2);
    w.contours = {{{1, 2}}};
    w.point = {3, 4};
    w.valueA = 5;
    w.valueB = 6;
    WindowDefect wb;
    ASSERT_TRUE(decode(encode(w), wb));
    EXPECT_TRUE(sameHead(wb, w) && sameTag(wb, w));
    EXPECT_EQ(wb.contours, w.contours);
    EXPECT_EQ(wb.point, w.point);
    EXPECT_EQ(wb.valueB, 6.f);

    PlacedDefect p;
    p.points = {{1, 1}};
    p.valueA = 2.25;
    Bytes pb = encode(p);
    EXPECT_EQ(pb.size(), 76u + 12 + 8);
    EXPECT_EQ(readF64(pb, 88), 2.25);

    BoardDefect bd;
    fillHead(bd, bd, 3);
    bd.refPoints = {{8, 9}};
    bd.count = 4;
    bd.valueA = 1;
    BoardDefect bdb;
    ASSERT_TRUE(decode(encode(bd), bdb));
    EXPECT_EQ(bdb.refPoints, bd.refPoints);
    EXPECT_EQ(bdb.count, 4);

    WindowPointDefect wp;
    wp.valueA = 9;
    WindowPointDefect wpb;
    ASSERT_TRUE(decode(encode(wp), wpb));
    EXPECT_EQ(wpb.valueA, 9.f);
    // wp skips fillHead, so 1 is the mode of a default-constructed record.
    EXPECT_EQ(wpb.mode, 1);
}

TEST(DefectEncoding, FeatureDefectsListsInOrder) {
    FeatureDefects f;
    f.type = 30;
    f.subtype = 2;
    f.padDefects.push_back(samplePad());
    LineDefect line;
    line.type = 8;
    f.lineDefects = {line, line};
    PolygonDefect poly;
    poly.type = 17;
    f.polygonDefects.push_back(poly);
    Bytes b = encode(f);
    EXPECT_EQ(readI32(b, 0), 30);
    EXPECT_EQ(readI32(b, 4), 2);
    EXPECT_EQ(readI32(b, 8), 1);
    FeatureDefects back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_EQ(back.type, 30);
    ASSERT_EQ(back.padDefects.size(), 1u);
    EXPECT_TRUE(samePad(back.padDefects[0], f.padDefects[0]));
    ASSERT_EQ(back.lineDefects.size(), 2u);
    EXPECT_EQ(back.lineDefects[1].type, 8);
    EXPECT_TRUE(back.extraDefects.empty());
    ASSERT_EQ(back.polygonDefects.size(), 1u);
    EXPECT_EQ(back.polygonDefects[0].type, 17);
    // The comparison ignores its second argument and spells out the defaults, type 0 and subtype
    // 4. The source has 30 and 2 in its first 8 bytes, so a decoder that stored fields while
    // reading would be caught by a cut after them.
    expectPrefixesRefused(b, FeatureDefects(), [](const FeatureDefects& a, const FeatureDefects&) {
        return a.type == 0 && a.subtype == 4 && a.padDefects.empty() && a.lineDefects.empty();
    });
}
