/*
 * Pins the byte format of the stage-two record, whose length depends on two histograms and a list
 * of pairs. The tests look at a default record, at one filled with learned values, and at the
 * round trip through ResultBlob, then cut the encoding at each length to see that a partial read
 * changes nothing in the target. Offsets are counted from s = 41, the end of the header and two
 * empty groups. Everything behind a histogram moves by its data size, which is why later offsets
 * carry 2 x h.
 */
#include "tests/learning/results/SerializerTestUtil.h"

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageTwoResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace sertest;

namespace {

cv::Mat ramp(float scale) {
    // 256 rows of one float column give 1024 data bytes. Each value tells its own index, so a
    // shifted read shows up as a wrong number.
    cv::Mat h(256, 1, CV_32F);
    for (int i = 0; i < 256; ++i) h.at<float>(i) = scale * static_cast<float>(i);
    return h;
}

// A stage-two result with learned histograms and three pairs, built in
// storage pre-filled with 0xAA so that padding would show if it leaked.
struct LearnedStageTwo {
    alignas(StageTwoResult) unsigned char storage[sizeof(StageTwoResult)];
    // Lives inside storage and is released by the explicit destructor call below; the histograms
    // and vectors it owns would leak otherwise.
    StageTwoResult* r;
    LearnedStageTwo() {
        std::memset(storage, 0xAA, sizeof storage);
        // Default initialisation without parentheses leaves the padding at 0xAA, where
        // `StageTwoResult()` might clear it.
        r = new (storage) StageTwoResult;
        r->status = 2;
        r->etch.found = true;
        r->etch.etchSize = 1.5f;
        r->etch.pixelSizeY1000 = 16.2f;
        r->colorMode = 1;
        r->colorWeight = ColorWeight(0.5f, 0.25f, 0.125f, -3.f, 1.f);
        r->gainBias = {1.25f, -2.f};
        r->binarization.laminateLowGrayLevel = 33.0;
        r->binarization.windowSize = 256;
        r->binarization.padding = 6;
        r->grayLevels = {70.0, 190.0};
        r->panelStats.conHist = ramp(1.f);
        r->panelStats.lamHist = ramp(-1.f);
        r->panelStats.histStats.conductorGL = 201;
        r->panelStats.histStats.conMass = 40.5;
        r->panelStats.histStats.lamMedianGL = 61;
        r->panelStats.histStats.lamLowMass = 3.25;
        r->panelStats.histStats.lamLowGL = 45;
        r->panelStats.histStats.lamPeakGL = 58;
        r->panelStats.histStats.lamPeakMass = 12.5;
        r->panelStats.histStats.lamHighGL = 80;
        r->conRgb = {200, 190, 180};
        r->lamRgb = {60, 70, 80};
        r->registrationPairs.has = true;
        r->registrationPairs.data = {PairedTarget(0, {1, 2}, {3, 4}), PairedTarget(1, {5, 6}, {7, 8}),
                                     PairedTarget(2, {9, 10}, {11, 12})};
    }
    ~LearnedStageTwo() { r->~StageTwoResult(); }
};

}  // namespace

TEST(StageTwoResult, DefaultsAndTheRecordOfAStageThatFailedEarly) {
    StageTwoResult r;
    EXPECT_EQ(r.colorWeight.r, 1.f);
    EXPECT_EQ(r.colorWeight.g, 0.f);
    EXPECT_EQ(r.colorWeight.valid, 1.f);
    EXPECT_EQ(r.gainBias.gain, 1.f);
    EXPECT_EQ(r.grayLevels.low, 65.0);
    EXPECT_EQ(r.grayLevels.high, 180.0);
    EXPECT_FALSE(r.registrationPairs.has);
    Bytes b = encode(r);
    // 41 + 280 fixed bytes + 5 for the pairs' flag and count. An empty histogram still takes its
    // 12-byte header, so both of them are part of the 280.
    ASSERT_EQ(b.size(), 326u);
    const std::size_t s = 41;
    // An empty cv::Mat has type 0 and no rows or columns, so its header is all zeros and the next
    // header follows 12 bytes later, at s + 164.
    EXPECT_EQ(readI32(b, s + 152), 0);  // empty conductor histogram: type, width, height
    EXPECT_EQ(readI32(b, s + 160), 0);
    EXPECT_EQ(readI32(b, s + 164), 0);  // empty laminate histogram
    // registrationPairs: has 0 then count 0 (the last five bytes).
    EXPECT_EQ(Bytes(b.end() - 5, b.end()), Bytes(5, 0));
    // The binarisation defaults.
    EXPECT_EQ(readF64(b, s + 56), 20.0);
    // The binarisation block is 80 bytes long and starts at s + 56; 32 is the offset of
    // laminateLowGrayLevel within it, 64 that of windowSize and 68 that of padding.
    EXPECT_EQ(readF64(b, s + 56 + 32), 25.0);
    EXPECT_EQ(readF64(b, s + 56 + 48), 150.0);
    EXPECT_EQ(readF64(b, s + 56 + 56), 50.0);
    EXPECT_EQ(readI32(b, s + 56 + 64), 256);
    EXPECT_EQ(readI32(b, s + 56 + 68), 16);
    EXPECT_EQ(readI32(b, s + 56 + 72), 5);
    EXPECT_EQ(readI32(b, s + 56 + 76), 5);
}

TEST(StageTwoResult, LearnedRecordLayout) {
    LearnedStageTwo learned;
    Bytes b = encode(*learned.r);
    const std::size_t h = 1024;  // data bytes of each histogram
    // Two histograms add 2048 bytes and three pairs add 20 bytes each, so the record is 326 + 2048
    // + 60 = 2434 bytes long.
    ASSERT_EQ(b.size(), 326u + 2 * h + 20 * 3);
    const std::size_t s = 41;
    EXPECT_EQ(readI32(b, s), 2);
    // etch: found, three zero bytes, reserved, etchSize, pixelSizeY1000.
    EXPECT_EQ(Bytes(b.begin() + s + 4, b.begin() + s + 8), bytesOf({1, 0, 0, 0}));
    EXPECT_EQ(readF32(b, s + 8), 0.f);
    EXPECT_EQ(readF32(b, s + 12), 1.5f);
    EXPECT_EQ(readF32(b, s + 16), 16.2f);
    EXPECT_EQ(readI32(b, s + 20), 1);
    EXPECT_EQ(readF32(b, s + 24), 0.5f);      // r
    EXPECT_EQ(readF32(b, s + 32), 0.125f);    // b
    EXPECT_EQ(readF32(b, s + 36), -3.f);      // bias
    EXPECT_EQ(readF32(b, s + 44), 1.25f);     // gain
    EXPECT_EQ(readF32(b, s + 48), -2.f);      // bias
    EXPECT_EQ(readF32(b, s + 52), 0.f);       // reservedFloat
    EXPECT_EQ(readF64(b, s + 56 + 32), 33.0); // laminateLowGrayLevel
    EXPECT_EQ(readI32(b, s + 56 + 68), 6);    // padding
    EXPECT_EQ(readF64(b, s + 136), 70.0);
    EXPECT_EQ(readF64(b, s + 144), 190.0);
    // Histograms: type 5, width 1, height 256, then 1024 bytes each.
    EXPECT_EQ(readI32(b, s + 152), CV_32F);
    EXPECT_EQ(readI32(b, s + 156), 1);
    EXPECT_EQ(readI32(b, s + 160), 256);
    // The last of the 256 values: data starts behind the 12-byte header at s + 152, and the reads
    // around it prove both ends of the block.
    EXPECT_EQ(readF32(b, s + 164 + 4 * 255), 255.f);
    const std::size_t lam = s + 164 + h;
    EXPECT_EQ(readI32(b, lam), CV_32F);
    EXPECT_EQ(readF32(b, lam + 12 + 4 * 2), -2.f);
    // Statistics: 56 raw bytes with zero gaps.
    const std::size_t st = s + 152 + 24 + 2 * h;
    // The gaps at 4, 20 and 52 come from alignment: a double must start at a multiple of 8, so an
    // int standing alone before one is followed by 4 bytes, and the block is rounded up from 52 to
    // 56.
    EXPECT_EQ(readI32(b, st), 201);
    EXPECT_EQ(readI32(b, st + 4), 0);
    EXPECT_EQ(readF64(b, st + 8), 40.5);
    EXPECT_EQ(readI32(b, st + 16), 61);
    EXPECT_EQ(readI32(b, st + 20), 0);
    EXPECT_EQ(readF64(b, st + 24), 3.25);
    EXPECT_EQ(readI32(b, st + 32), 45);
    EXPECT_EQ(readI32(b, st + 36), 58);
    EXPECT_EQ(readF64(b, st + 40), 12.5);
    EXPECT_EQ(readI32(b, st + 48), 80);
    EXPECT_EQ(readI32(b, st + 52), 0);
    // Without histogram data the statistics end at s + 176 + 56 = s + 232. The two colours follow
    // as three doubles each, 24 bytes apart, so lamRgb[2] is 16 bytes into the second.
    EXPECT_EQ(readF64(b, s + 232 + 2 * h), 200.0);
    EXPECT_EQ(readF64(b, s + 256 + 2 * h + 16), 80.0);
    const std::size_t pairs = s + 280 + 2 * h;
    EXPECT_EQ(b[pairs], 1);
    // The count follows the one-byte flag directly, so it is unaligned and the first pair starts
    // at pairs + 5.
    EXPECT_EQ(readI32(b, pairs + 1), 3);
    EXPECT_EQ(readI32(b, pairs + 5 + 20 * 2), 2);          // third pair's index
    EXPECT_EQ(readF32(b, pairs + 5 + 20 * 2 + 4), 9.f);    // its online x
    EXPECT_EQ(readF32(b, pairs + 5 + 20 * 2 + 16), 12.f);  // its reference y
}

TEST(StageTwoResult, PadBytesOfTheStatisticsAreZeroWhateverTheRecordHolds) {
    StageTwoResult r;
    // These gaps are real members that can hold values, so clearing the padding of the object
    // would not be enough; the writer has to put zeros in their place.
    r.panelStats.histStats.padding0 = 0x12345678;
    r.panelStats.histStats.padding2 = -1;
    Bytes b = encode(r);
    const std::size_t st = 41 + 152 + 24;
    EXPECT_EQ(readI32(b, st + 4), 0);
    EXPECT_EQ(readI32(b, st + 52), 0);
}

TEST(StageTwoResult, RoundTripsThroughABlob) {
    LearnedStageTwo learned;
    // Three members move each later field by 12 bytes, so the round trip also covers a record
    // whose groups are not empty.
    learned.r->up.members = {1, 2, 3};
    PCBOfflineDataRef ref(4, "set", "store", "name", 4, nullptr);
    const cv::Mat blob = ResultBlob::encode(ref, *learned.r);
    PCBOfflineDataRef head;
    StageTwoResult back;
    ASSERT_TRUE(ResultBlob::decode(blob, head, back));
    EXPECT_EQ(head.path2, "store");
    EXPECT_EQ(back.up.members, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(back.status, 2);
    EXPECT_TRUE(back.etch.found);
    EXPECT_EQ(back.colorWeight.bias, -3.f);
    EXPECT_EQ(back.binarization.padding, 6);
    EXPECT_EQ(back.binarization.erosionSize, cv::Size(5, 5));
    // The infinity norm is the largest difference of any element, so 0 means that the histograms
    // are identical, not merely close.
    EXPECT_EQ(cv::norm(back.panelStats.conHist, learned.r->panelStats.conHist, cv::NORM_INF), 0);
    EXPECT_EQ(back.panelStats.lamHist.type(), CV_32F);
    EXPECT_EQ(back.panelStats.histStats.lamHighGL, 80);
    EXPECT_EQ(back.conRgb, cv::Vec3d(200, 190, 180));
    ASSERT_TRUE(back.registrationPairs.has);
    ASSERT_EQ(back.registrationPairs.data.size(), 3u);
    EXPECT_EQ(back.registrationPairs.data[2].refPt, cv::Point2f(11, 12));
    // Re-encoding what was read gives the same bytes.
    EXPECT_EQ(cv::norm(ResultBlob::encode(head, back), blob, cv::NORM_INF), 0);
}

TEST(StageTwoResult, EveryTruncationIsRefused) {
    LearnedStageTwo learned;
    // Eight rows instead of 256 keep the record at 326 + 32 + 60 = 418 bytes, and with it the
    // number of prefixes, each of which costs a full read attempt.
    learned.r->panelStats.conHist = ramp(1.f)(cv::Rect(0, 0, 1, 8)).clone();
    learned.r->panelStats.lamHist = cv::Mat();
    Bytes b = encode(*learned.r);
    // cv::Mat has no comparison that yields a bool, so the target is checked against the known
    // defaults and the second argument goes unused. Status lies near the start, the histogram in
    // the middle and the pairs at the end: a prefix cut within the last pair has already supplied
    // the first two, and they must still not appear in the target.
    expectPrefixesRefused(b, StageTwoResult(), [](const StageTwoResult& a, const StageTwoResult&) {
        return a.status == 0 && a.panelStats.conHist.empty() && !a.registrationPairs.has &&
               a.registrationPairs.data.empty();
    });
}

TEST(StageTwoResult, PairsWithTheFlagSetAndNoPairs) {
    StageTwoResult r;
    // The flag is stored apart from the count and is not derived from it: has = true with an empty
    // list is written as 1 and then a zero count.
    r.registrationPairs.has = true;
    Bytes b = encode(r);
    EXPECT_EQ(Bytes(b.end() - 5, b.end()), bytesOf({1, 0, 0, 0, 0}));
}
