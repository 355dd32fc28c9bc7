/*
 * Pins the byte format of the stage-one and stage-three records and of the small blocks inside
 * them. Each test fills a record, encodes it, and compares single fields at computed offsets; most
 * then decode the bytes and compare the result with the source. Records with padding are built
 * over 0xAA bytes, so padding copied straight from memory would show up where the format demands
 * zeros. The expected offsets are written out by hand, so moving or resizing one field shifts
 * every offset behind it.
 */
#include "tests/learning/results/SerializerTestUtil.h"

#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "learning/results/LearnParamBlocks.h"
#include "learning/results/SerializerExtraRecords.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace sertest;

namespace {

// A default-constructed T whose padding bytes hold 0xAA, as stack or heap
// memory may when nothing clears it.
template <class T>
struct Dirty {
    alignas(T) unsigned char storage[sizeof(T)];
    // Points into storage, which is a plain byte array; the object in it therefore has to be
    // destroyed by an explicit destructor call.
    T* value;
    Dirty() {
        std::memset(storage, 0xAA, sizeof(T));
        // Written without parentheses on purpose: `T()` may zero the whole object first, padding
        // included, and the 0xAA fill would be lost.
        value = new (storage) T;
    }
    ~Dirty() { value->~T(); }
};

StageOneResult exampleStageOne() {
    StageOneResult r;
    r.up.alignMode = 1;
    r.up.alignStation = 7;
    r.up.members = {3, 7};
    r.down.members = {4};
    r.status = -15;
    r.imageCols = 1234;
    r.refPixelSize = 0.0625;
    r.xOffset = -1.5;
    r.match.ref = {10.5f, 20.25f};
    r.match.online = {30.f, 40.f};
    return r;
}

// minificationScale is left out because the record does not carry it: decoding keeps whatever the
// target held.
bool sameGroup(const StationGroup& a, const StationGroup& b) {
    return a.alignMode == b.alignMode && a.alignStation == b.alignStation && a.members == b.members;
}

bool sameStageOne(const StageOneResult& a, const StageOneResult& b) {
    return a.header.flag == b.header.flag && a.header.firstText == b.header.firstText &&
           a.header.secondText == b.header.secondText && sameGroup(a.up, b.up) && sameGroup(a.down, b.down) &&
           a.status == b.status && a.imageCols == b.imageCols && a.reserved == b.reserved &&
           a.refPixelSize == b.refPixelSize && a.xOffset == b.xOffset && a.match.ref == b.match.ref &&
           a.match.online == b.match.online;
}

bool sameStageThree(const StageThreeResult& a, const StageThreeResult& b) {
    return sameGroup(a.up, b.up) && sameGroup(a.down, b.down) && a.status == b.status &&
           a.reservedPoint1 == b.reservedPoint1 && a.reservedPoint2 == b.reservedPoint2 &&
           a.floatParam == b.floatParam && a.extraParam == b.extraParam && a.imageSize == b.imageSize &&
           a.boardCorner.found == b.boardCorner.found && a.boardCorner.corner == b.boardCorner.corner &&
           a.boardCorner.tableToImage == b.boardCorner.tableToImage &&
           a.mappedCorner.mapped == b.mappedCorner.mapped && a.mappedCorner.corner == b.mappedCorner.corner;
}

}  // namespace

TEST(StageResultRecords, StageOneRecordLayout) {
    // Up group with two members, down with one: status at S = 41 + 4 x 3 = 53.
    Bytes b = encode(exampleStageOne());
    // 85 bytes is the record with empty texts and groups: 17 for the header, 12 for each group, 44
    // from status to the end. Three members add 4 bytes each, giving 97.
    ASSERT_EQ(b.size(), 85u + 12);
    EXPECT_EQ(b[0], 0);                  // flag
    EXPECT_EQ(readU64(b, 1), 0u);        // first text length
    EXPECT_EQ(readU64(b, 9), 0u);        // second text length
    EXPECT_EQ(readI32(b, 17), 1);        // up alignMode
    EXPECT_EQ(readI32(b, 21), 7);        // up alignStation
    EXPECT_EQ(readI32(b, 25), 2);        // up member count
    EXPECT_EQ(readI32(b, 29), 3);
    EXPECT_EQ(readI32(b, 33), 7);
    // The down group starts at 29 + 2 x 4 = 37, so its mode is at 37, its station at 41 and its
    // count at 45.
    EXPECT_EQ(readI32(b, 45), 1);        // down member count
    EXPECT_EQ(readI32(b, 49), 4);
    EXPECT_EQ(readI32(b, 53), -15);      // status
    EXPECT_EQ(readI32(b, 57), 1234);     // imageCols
    EXPECT_EQ(readI32(b, 61), 0);        // reserved
    EXPECT_EQ(readF64(b, 65), 0.0625);   // refPixelSize
    EXPECT_EQ(readF64(b, 73), -1.5);     // xOffset
    EXPECT_EQ(readF32(b, 81), 10.5f);    // match: ref x, y, then online x, y
    EXPECT_EQ(readF32(b, 85), 20.25f);
    EXPECT_EQ(readF32(b, 89), 30.f);
    EXPECT_EQ(readF32(b, 93), 40.f);
    // The int reads above use the host's byte order; this single byte fixes the format as
    // little-endian.
    EXPECT_EQ(b[53], 0xF1);              // -15 as F1 FF FF FF
}

TEST(StageResultRecords, StageOneRoundTripsAndKeepsTheMinificationScale) {
    StageOneResult r = exampleStageOne();
    r.header.flag = 3;
    r.header.firstText = "first";
    r.header.secondText = "second text";
    Bytes b = encode(r);
    // The texts add their 5 and 11 characters without a terminator, since their lengths are stored
    // in front of them.
    EXPECT_EQ(b.size(), 85u + 5 + 11 + 12);
    StageOneResult back;
    // Values that differ from each other, so that a reset or a mix-up of the two groups would be
    // noticed.
    back.up.minificationScale = 4;
    back.down.minificationScale = 5;
    ASSERT_TRUE(decode(b, back));
    EXPECT_TRUE(sameStageOne(back, r));
    EXPECT_EQ(back.up.minificationScale, 4);
    EXPECT_EQ(back.down.minificationScale, 5);
    expectPrefixesRefused(b, StageOneResult(), sameStageOne);
}

TEST(StageResultRecords, StageThreeRecordLayoutWithZeroPadding) {
    // The record is filled in place; copying it into a fresh object could lose the dirty padding.
    Dirty<StageThreeResult> dirty;
    StageThreeResult& r = *dirty.value;
    r.status = 2;
    r.floatParam = 12.f;
    r.extraParam = 0.5f;
    r.imageSize = {640, 480};
    r.boardCorner.found = true;
    r.boardCorner.corner = {1.5f, 2.5f};
    r.boardCorner.tableToImage = cv::Matx23d(1, 2, 3, 4, 5, 6);
    r.mappedCorner.mapped = true;
    r.mappedCorner.corner = {-7, 8};
    Bytes b = encode(r);
    // 41 bytes for header and empty groups, then 112: 36 up to the board corner, 64 for the board
    // corner and 12 for the mapped corner.
    ASSERT_EQ(b.size(), 153u);
    const std::size_t s = 41;  // no members in either group
    EXPECT_EQ(readI32(b, s), 2);
    for (std::size_t i = s + 4; i < s + 20; ++i) EXPECT_EQ(b[i], 0) << "reserved points, byte " << i;
    EXPECT_EQ(readF32(b, s + 20), 12.f);
    EXPECT_EQ(readF32(b, s + 24), 0.5f);
    EXPECT_EQ(readI32(b, s + 28), 640);
    EXPECT_EQ(readI32(b, s + 32), 480);
    // The board corner block keeps its memory layout: flag, 3 padding bytes, two floats up to
    // offset 12, 4 padding bytes so that the doubles start at 16, then 6 x 8 bytes of matrix, 64
    // in all.
    const std::size_t c = s + 36;
    EXPECT_EQ(b[c], 1);
    EXPECT_EQ(b[c + 1], 0);
    EXPECT_EQ(b[c + 2], 0);
    EXPECT_EQ(b[c + 3], 0);
    EXPECT_EQ(readF32(b, c + 4), 1.5f);
    EXPECT_EQ(readF32(b, c + 8), 2.5f);
    EXPECT_EQ(readI32(b, c + 12), 0);  // padding before the matrix
    // The matrix is stored row by row, so the k-th double, counted from zero, is k + 1.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(readF64(b, c + 16 + 8 * i), i + 1.0);
    const std::size_t m = s + 100;
    EXPECT_EQ(b[m], 1);
    EXPECT_EQ(b[m + 1] | b[m + 2] | b[m + 3], 0);
    EXPECT_EQ(readI32(b, m + 4), -7);
    EXPECT_EQ(readI32(b, m + 8), 8);

    StageThreeResult back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_TRUE(sameStageThree(back, r));
    expectPrefixesRefused(b, StageThreeResult(), sameStageThree);
}

TEST(StageResultRecords, StageThreeDefaults) {
    StageThreeResult r;
    EXPECT_FALSE(r.mappedCorner.mapped);
    EXPECT_EQ(r.mappedCorner.corner, cv::Point(0, 0));
    EXPECT_FALSE(r.boardCorner.found);
    EXPECT_EQ(r.boardCorner.tableToImage, cv::Matx23d::zeros());
}

TEST(StageResultRecords, RawRecordsComeOutWithZeroPadding) {
    Dirty<EtchInfo> etch;
    etch.value->found = true;
    etch.value->etchSize = 3.f;
    Bytes e = encode(*etch.value);
    // 3.f is 0x40400000, stored low byte first as 00 00 40 40 at offset 8. The four bytes before
    // it are a reserved field and the last four are pixelSizeY1000, still zero.
    EXPECT_EQ(e, bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x40, 0, 0, 0, 0}));

    Dirty<MappedCorner> corner;
    // Nothing was assigned, so the flag and both coordinates are zero and a non-zero byte could
    // only come from the 0xAA fill.
    Bytes c = encode(*corner.value);
    EXPECT_EQ(c, Bytes(12, 0));

    Dirty<BoardCornerInfo> board;
    EXPECT_EQ(encode(*board.value), Bytes(64, 0));

    PairedTarget t(5, {1.f, 2.f}, {3.f, 4.f});
    Bytes p = encode(t);
    // One int and four floats leave no gaps, so 20 bytes is the sum of the fields.
    ASSERT_EQ(p.size(), 20u);
    EXPECT_EQ(readI32(p, 0), 5);
    EXPECT_EQ(readF32(p, 4), 1.f);
    EXPECT_EQ(readF32(p, 12), 3.f);
    EXPECT_EQ(readF32(p, 16), 4.f);
}

TEST(StageResultRecords, RawFlagsReadAnyNonZeroByteAsTrue) {
    Bytes b(16, 0);
    // A bool must not hold a byte other than 0 or 1, so the reader has to convert this value
    // instead of copying it into the field.
    b[0] = 0xC3;
    b[1] = 0x77;  // padding is ignored
    EtchInfo e;
    ASSERT_TRUE(decode(b, e));
    EXPECT_TRUE(e.found);
}

TEST(StageResultRecords, SmallBlocksRoundTrip) {
    GrayLevels g{12.5, 200.25};
    GrayLevels gb;
    ASSERT_TRUE(decode(encode(g), gb));
    EXPECT_EQ(gb.low, 12.5);
    EXPECT_EQ(gb.high, 200.25);
    GainBias k{1.5f, -3.f};
    Bytes kb = encode(k);
    EXPECT_EQ(readF32(kb, 0), 1.5f);
    EXPECT_EQ(readF32(kb, 4), -3.f);
}

TEST(StageResultRecords, FormatOnlyRecordsRoundTrip) {
    SeriesResult s;
    s.number = 4;
    s.kind = static_cast<SeriesKind>(9);
    s.pair.label = "lab";
    s.pair.first = 1;
    s.pair.second = 2;
    SeriesPair sp;
    sp.firstName = "a";
    sp.firstValues = {1.f, 2.f};
    s.series = {sp, sp};
    Bytes b = encode(s);
    // In order: number, marker byte, kind, the labelled pair (8-byte length, 3 letters, two ints),
    // the series count, then 33 bytes for each series. Of those, 9 are a length and one letter, 12
    // a count and two floats, and 8 + 4 the length and count of an empty text and an empty list.
    // The total is 98.
    EXPECT_EQ(b.size(), 4u + 1 + 4 + (8 + 3 + 8) + 4 + 2 * (9 + 8 + 12 + 4));
    EXPECT_EQ(b[4], 0);  // the empty marker byte
    SeriesResult back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_EQ(back.number, 4);
    EXPECT_EQ(static_cast<int>(back.kind), 9);
    EXPECT_EQ(back.pair.label, "lab");
    ASSERT_EQ(back.series.size(), 2u);
    // The second element is checked because it is read correctly only if the first one consumed
    // exactly its 33 bytes.
    EXPECT_EQ(back.series[1].firstValues, (std::vector<float>{1.f, 2.f}));

    ScalarResult sc;
    sc.flag = 1;
    sc.value = 2.5f;
    sc.valueFlag = 1;
    ScalarResult scb;
    ASSERT_TRUE(decode(encode(sc), scb));
    EXPECT_EQ(scb.value, 2.5f);
    EXPECT_EQ(scb.valueFlag, 1);
}
