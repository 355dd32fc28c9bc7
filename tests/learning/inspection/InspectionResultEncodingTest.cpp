/*
 * Checks the encoding of a whole inspection result and of the window record inside it. The two
 * follow different rules: a window takes 256 bytes with its alignment gaps written as zeros, while
 * the result around it is packed, with 8-byte values at offsets such as 4 and 44. sampleWindow
 * supplies a filled window and sameWindow compares two of them, both for a lone window and for one
 * nested in a result. Truncated input must leave the target as it was.
 */
#include "tests/learning/results/SerializerTestUtil.h"

#include "pipeline/records/OrvalisResult.h"
#include "pipeline/records/WindowTransInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace sertest;

namespace {

// The three matrices hold the runs 1 to 6, 7 to 12 and 13 to 18, so an exchange of two shows at
// once. onlineToRef is not the inverse of refToOnline, so a decoder that derived one from the
// other would fail.
WindowTransInfo sampleWindow() {
    WindowTransInfo w;
    w.id = 12;
    w.valid = true;
    w.regionIndex = 3;
    w.refRect = {10, 20, 30, 40};
    w.onlineRect = {15, 17, 30, 40};
    for (int i = 0; i < 4; ++i) w.corners[i] = {static_cast<float>(i), static_cast<float>(-i)};
    w.refToOnline = AffineTransformer(cv::Matx23d(1, 2, 3, 4, 5, 6));
    w.onlineToRef = AffineTransformer(cv::Matx23d(7, 8, 9, 10, 11, 12));
    w.windowToOnline = AffineTransformer(cv::Matx23d(13, 14, 15, 16, 17, 18));
    w.matchPass = 2;
    for (int i = 0; i < 3; ++i) w.targetRefPoints[i] = {100.f + i, 200.f + i};
    w.extraValue = 0.75f;
    return w;
}

// Compares member by member rather than with memcmp, because padding may differ between equal
// windows.
bool sameWindow(const WindowTransInfo& a, const WindowTransInfo& b) {
    bool same = a.id == b.id && a.valid == b.valid && a.regionIndex == b.regionIndex && a.refRect == b.refRect &&
                a.onlineRect == b.onlineRect && a.matchPass == b.matchPass && a.extraValue == b.extraValue &&
                a.refToOnline.getMatrix() == b.refToOnline.getMatrix() &&
                a.onlineToRef.getMatrix() == b.onlineToRef.getMatrix() &&
                a.windowToOnline.getMatrix() == b.windowToOnline.getMatrix();
    for (int i = 0; i < 4; ++i) same = same && a.corners[i] == b.corners[i];
    for (int i = 0; i < 3; ++i) same = same && a.targetRefPoints[i] == b.targetRefPoints[i];
    return same;
}

}  // namespace

TEST(InspectionResultEncoding, WindowRecordIs256RawBytesWithZeroPadding) {
    // A plain unsigned char array does not promise the alignment that placement new needs, hence
    // alignas. The 0xAA fill makes the gaps non-zero, so an encoder that copied the object's
    // memory whole could not produce the zeros expected further down.
    alignas(WindowTransInfo) unsigned char storage[sizeof(WindowTransInfo)];
    std::memset(storage, 0xAA, sizeof storage);
    WindowTransInfo* w = new (storage) WindowTransInfo;
    const WindowTransInfo sample = sampleWindow();
    // Field by field, so the 0xAA padding of the storage stays in place.
    w->id = sample.id;
    w->valid = sample.valid;
    w->regionIndex = sample.regionIndex;
    w->refRect = sample.refRect;
    w->onlineRect = sample.onlineRect;
    for (int i = 0; i < 4; ++i) w->corners[i] = sample.corners[i];
    w->refToOnline = sample.refToOnline;
    w->onlineToRef = sample.onlineToRef;
    w->windowToOnline = sample.windowToOnline;
    w->matchPass = sample.matchPass;
    for (int i = 0; i < 3; ++i) w->targetRefPoints[i] = sample.targetRefPoints[i];
    w->extraValue = sample.extraValue;
    Bytes b = encode(*w);
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(readI32(b, 0), 12);
    EXPECT_EQ(b[4], 1);
    // The flag at 4 is one byte and regionIndex starts at a multiple of 4, which leaves 5 to 7.
    // The corners end at 44 + 4 * 8 = 76 and the doubles of the matrices start at a multiple of 8,
    // which leaves 76 to 79.
    for (int i : {5, 6, 7, 76, 77, 78, 79}) EXPECT_EQ(b[i], 0) << "padding byte " << i;
    EXPECT_EQ(readI32(b, 8), 3);
    EXPECT_EQ(readF32(b, 12), 10.f);
    EXPECT_EQ(readF32(b, 24), 40.f);
    EXPECT_EQ(readF32(b, 28), 15.f);
    EXPECT_EQ(readF32(b, 44 + 8 * 3), 3.f);
    EXPECT_EQ(readF32(b, 44 + 8 * 3 + 4), -3.f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(readF64(b, 80 + 8 * i), 1.0 + i);
        EXPECT_EQ(readF64(b, 128 + 8 * i), 7.0 + i);
        EXPECT_EQ(readF64(b, 176 + 8 * i), 13.0 + i);
    }
    EXPECT_EQ(readI32(b, 224), 2);
    EXPECT_EQ(readF32(b, 228), 100.f);
    EXPECT_EQ(readF32(b, 228 + 16 + 4), 202.f);
    EXPECT_EQ(readF32(b, 252), 0.75f);
    // An object made by placement new is not destroyed on leaving the scope, so its destructor is
    // called by hand; w must not be used after this.
    w->~WindowTransInfo();

    WindowTransInfo back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_TRUE(sameWindow(back, sample));
    expectPrefixesRefused(b, WindowTransInfo(), sameWindow);
}

TEST(InspectionResultEncoding, DefaultResultTakes212Bytes) {
    Bytes b = encode(OrvalisResult());
    ASSERT_EQ(b.size(), 212u);
    EXPECT_EQ(readI32(b, 0), 0);     // head
    EXPECT_EQ(readU64(b, 4), 0u);    // windowsExtra
    EXPECT_EQ(readI32(b, 12), 0);    // windows
    EXPECT_EQ(readU64(b, 16), 0u);   // placedExtra
    EXPECT_EQ(readI32(b, 24), 0);    // placed lists
    EXPECT_EQ(readU64(b, 28), 0u);   // contourPlacedExtra
    EXPECT_EQ(readI32(b, 36), 0);    // contour-placed lists
    EXPECT_EQ(readI32(b, 40), 0);    // board defects
    EXPECT_EQ(readF64(b, 44), 0.0);  // boardValue
    EXPECT_EQ(readF64(b, 52), 0.0);  // typeGroups.valueA
    EXPECT_EQ(readI32(b, 60), 2);    // typeGroups.valueB
    EXPECT_EQ(readI32(b, 64), 7);    // group count
    // The groups, each as its count then its codes.
    const std::vector<std::vector<int>> groups = {{20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                                                  {5, 4, 3, 2, 1}, {15}, {10, 11, 12, 13, 14},
                                                  {6, 7, 8, 9}, {16, 17, 18}, {19}};
    // Each group takes 4 bytes for its count and 4 for each code. The 7 counts and 29 codes make
    // 144 bytes, so a walk that starts at 68 ends at 212.
    std::size_t at = 68;
    for (const auto& g : groups) {
        EXPECT_EQ(readI32(b, at), static_cast<int>(g.size()));
        at += 4;
        for (int code : g) {
            EXPECT_EQ(readI32(b, at), code);
            at += 4;
        }
    }
    EXPECT_EQ(at, 212u);
}

TEST(InspectionResultEncoding, FilledResultRoundTrips) {
    OrvalisResult r;
    r.head = 5;
    r.windowsExtra = 0x1122334455667788ull;
    WindowResult wr;
    wr.window = sampleWindow();
    FeatureDefects fd;
    fd.type = 2;
    PadDefect pad;
    pad.type = 11;
    pad.contours = {{{1, 2}, {3, 4}}};
    fd.padDefects.push_back(pad);
    wr.featureDefects.push_back(fd);
    wr.windowDefects.resize(1);
    wr.windowPointDefects.resize(2);
    r.windows = {wr, WindowResult()};
    PlacedDefectList pl;
    pl.defects.resize(1);
    pl.defects[0].valueA = 4.5;
    r.placedLists.push_back(pl);
    ContourPlacedDefectList cl;
    cl.defects.resize(3);
    r.contourPlacedLists.push_back(cl);
    r.boardDefects.defects.resize(1);
    r.boardDefects.defects[0].count = 9;
    r.boardValue = 1.25;
    // Turns the last group from {19} into {19, 30}, so the decoded groups cannot match just by
    // being the defaults.
    r.typeGroups.groups[6].push_back(30);
    Bytes b = encode(r);
    OrvalisResult back;
    // A default result already holds seven groups. Emptying them shows that decoding builds the
    // list from the bytes and does not rely on groups that are already there.
    back.typeGroups.groups.clear();
    ASSERT_TRUE(decode(b, back));
    EXPECT_EQ(back.head, 5);
    EXPECT_EQ(back.windowsExtra, r.windowsExtra);
    ASSERT_EQ(back.windows.size(), 2u);
    EXPECT_TRUE(sameWindow(back.windows[0].window, r.windows[0].window));
    EXPECT_TRUE(sameWindow(back.windows[1].window, WindowTransInfo()));
    ASSERT_EQ(back.windows[0].featureDefects.size(), 1u);
    EXPECT_EQ(back.windows[0].featureDefects[0].padDefects[0].contours, pad.contours);
    EXPECT_EQ(back.windows[0].windowPointDefects.size(), 2u);
    EXPECT_EQ(back.placedLists[0].defects[0].valueA, 4.5);
    EXPECT_EQ(back.contourPlacedLists[0].defects.size(), 3u);
    EXPECT_EQ(back.boardDefects.defects[0].count, 9);
    EXPECT_EQ(back.boardValue, 1.25);
    EXPECT_EQ(back.typeGroups.groups, r.typeGroups.groups);
    // Re-encoding the decoded result gives the same bytes.
    EXPECT_EQ(encode(back), b);
}

TEST(InspectionResultEncoding, TruncatedResultLeavesTheTargetAlone) {
    OrvalisResult r;
    r.windows.resize(2);
    r.windows[1].featureDefects.resize(1);
    Bytes b = encode(r);
    OrvalisResult original;
    // The encoded head is 0, so a target that took even the first 4 bytes of a truncated input
    // would lose its 77. The lambda also checks that no windows were added and that the groups are
    // still the original ones.
    original.head = 77;
    expectPrefixesRefused(b, original, [](const OrvalisResult& a, const OrvalisResult& o) {
        return a.head == o.head && a.windows.empty() && a.typeGroups.groups == o.typeGroups.groups;
    });
}
