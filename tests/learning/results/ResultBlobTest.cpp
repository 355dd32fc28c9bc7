/*
 * Checks that a stage result and its data reference survive packing into a square single-channel
 * byte image, and that decoding refuses a damaged image. Small builders make a reference with
 * paths of chosen lengths and a filled stage-one record. The tests then encode, flatten the image
 * to a byte vector and read numbers at fixed offsets, or decode and compare fields. The offsets
 * depend on path lengths and member counts, so a test that reuses an offset must also reuse the
 * inputs it was worked out for.
 */
#include "tests/learning/results/SerializerTestUtil.h"

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/results/PCBStatus.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace sertest;

namespace {

PCBOfflineDataRef refWithPaths(int id, std::size_t l1, std::size_t l2, std::size_t l3) {
    // A different letter for each path lets a byte check tell which path it has landed in. A
    // length of 0 gives an empty path, so only its 8-byte length is left in the blob.
    return PCBOfflineDataRef(id, std::string(l1, 'a'), std::string(l2, 'b'), std::string(l3, 'c'), 4, nullptr);
}

// The three members in total (8, 9 and 5) add 12 bytes to the record. Adding or removing one moves
// every later offset the tests below rely on, including the status at 121.
StageOneResult exampleResult() {
    StageOneResult r;
    r.up.alignMode = 1;
    r.up.alignStation = 9;
    r.up.members = {8, 9};
    r.down.members = {5};
    r.status = 2;
    r.imageCols = 2048;
    r.refPixelSize = 0.5;
    r.xOffset = 7.25;
    r.match.ref = {1, 2};
    r.match.online = {3, 4};
    return r;
}

// Reads straight through from the first byte, so the image must be continuous. It must also have
// one byte per element, because total() counts elements and not bytes.
Bytes bytesOfBlob(const cv::Mat& blob) { return Bytes(blob.data, blob.data + blob.total()); }

template <class R>
bool decodesWithStatus(int status) {
    // Everything but the status keeps its default, so the status alone decides the outcome. False
    // means that decode refused the blob or that it gave back a different status.
    R r;
    r.status = status;
    PCBOfflineDataRef head;
    R back;
    return ResultBlob::decode(ResultBlob::encode(refWithPaths(3, 4, 5, 6), r), head, back) && back.status == status;
}

}  // namespace

TEST(ResultBlob, StageOneWorkedExample) {
    StageOneResult r = exampleResult();
    r.down.alignMode = 1;
    r.down.alignStation = 5;
    const cv::Mat blob = ResultBlob::encode(refWithPaths(3, 10, 12, 14), r);
    ASSERT_EQ(blob.type(), CV_8UC1);
    // The content takes 165 bytes: 32 for tag, id and three lengths, 36 of path text, 85 of fixed
    // record fields and 12 for three members. The smallest square that holds them is 13 x 13 =
    // 169.
    ASSERT_EQ(blob.rows, 13);
    ASSERT_EQ(blob.cols, 13);
    ASSERT_TRUE(blob.isContinuous());
    const Bytes b = bytesOfBlob(blob);
    EXPECT_EQ(readI32(b, 0), 1);  // tag
    EXPECT_EQ(readI32(b, 4), 3);  // id
    EXPECT_EQ(readU64(b, 8), 10u);
    for (int i = 16; i <= 25; ++i) EXPECT_EQ(b[i], 'a');
    EXPECT_EQ(readU64(b, 26), 12u);
    for (int i = 34; i <= 45; ++i) EXPECT_EQ(b[i], 'b');
    EXPECT_EQ(readU64(b, 46), 14u);
    for (int i = 54; i <= 67; ++i) EXPECT_EQ(b[i], 'c');
    // The header ends at 32 + 36 = 68, and the record starts here with a one-byte flag. Later
    // fields therefore sit at odd offsets, with no padding to align them.
    EXPECT_EQ(b[68], 0);             // flag
    EXPECT_EQ(readU64(b, 69), 0u);   // text lengths
    EXPECT_EQ(readU64(b, 77), 0u);
    EXPECT_EQ(readI32(b, 85), 1);    // up alignMode
    EXPECT_EQ(readI32(b, 89), 9);    // up alignStation
    EXPECT_EQ(readI32(b, 93), 2);    // up count
    EXPECT_EQ(readI32(b, 97), 8);
    EXPECT_EQ(readI32(b, 101), 9);
    EXPECT_EQ(readI32(b, 105), 1);   // down alignMode
    EXPECT_EQ(readI32(b, 109), 5);   // down alignStation
    EXPECT_EQ(readI32(b, 113), 1);   // down count
    EXPECT_EQ(readI32(b, 117), 5);
    EXPECT_EQ(readI32(b, 121), 2);   // status
    EXPECT_EQ(readI32(b, 125), 2048);
    EXPECT_EQ(readI32(b, 129), 0);
    EXPECT_EQ(readF64(b, 133), 0.5);
    EXPECT_EQ(readF64(b, 141), 7.25);
    EXPECT_EQ(readF32(b, 149), 1.f);  // match: ref x, ref y, online x, online y
    EXPECT_EQ(readF32(b, 153), 2.f);
    EXPECT_EQ(readF32(b, 157), 3.f);
    EXPECT_EQ(readF32(b, 161), 4.f);
    // The last field ends at 161 + 4 = 165, so four filler bytes remain in the square, and they
    // have to be zero.
    for (int i = 165; i < 169; ++i) EXPECT_EQ(b[i], 0) << "trailing byte " << i;
}

TEST(ResultBlob, PathsAreWrittenInOrder) {
    PCBOfflineDataRef ref(1, "first", "second!", "third--", 4, nullptr);
    // Each path follows its own 8-byte length: "first" fills 16 to 20, its successor's length 21
    // to 28, "second!" 29 to 35, the next length 36 to 43, and "third--" starts at 44.
    const Bytes b = bytesOfBlob(ResultBlob::encode(ref, StageOneResult()));
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 21), "first");
    EXPECT_EQ(std::string(b.begin() + 29, b.begin() + 36), "second!");
    EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 51), "third--");
}

TEST(ResultBlob, EmptyPathsPutTheRecordAt32) {
    StageOneResult r;
    r.status = -5;
    const Bytes b = bytesOfBlob(ResultBlob::encode(refWithPaths(0, 0, 0, 0), r));
    for (std::size_t offset : {8u, 16u, 24u}) EXPECT_EQ(readU64(b, offset), 0u);
    // The 41 bytes before the status are the flag (1), two empty text lengths (16) and two member
    // groups of 12 bytes each, whose counts are 0.
    EXPECT_EQ(readI32(b, 32 + 41), -5);  // status of a record with no members
}

TEST(ResultBlob, SideIsTheCeilingOfTheSquareRoot) {
    // Stage one with no members: N = 32 + L + 85.
    struct Case {
        std::size_t pathBytes;
        int side;
        std::size_t n;
    };
    // 52 path bytes give 169, exactly 13 squared, so nothing is left over. One byte more gives 170
    // and needs side 14, with 26 zero bytes behind it. No path bytes give 117, which fits in 11 x
    // 11 = 121.
    for (const Case& c : {Case{52, 13, 169}, Case{53, 14, 170}, Case{0, 11, 117}}) {
        const cv::Mat blob = ResultBlob::encode(refWithPaths(1, c.pathBytes, 0, 0), StageOneResult());
        EXPECT_EQ(blob.rows, c.side) << c.n;
        EXPECT_EQ(blob.cols, c.side) << c.n;
        const Bytes b = bytesOfBlob(blob);
        for (std::size_t i = c.n; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << "trailing byte " << i;
    }
}

TEST(ResultBlob, EachCallGivesANewEqualBuffer) {
    const PCBOfflineDataRef ref = refWithPaths(2, 3, 4, 5);
    const StageOneResult r = exampleResult();
    const cv::Mat a = ResultBlob::encode(ref, r);
    const cv::Mat b = ResultBlob::encode(ref, r);
    // Both images are alive here, so different data pointers mean that the two calls do not share
    // a buffer.
    EXPECT_NE(a.data, b.data);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
}

TEST(ResultBlob, CarriesTheRecordsOwnStatus) {
    // The record's status is what a blob carries; nothing else overwrites it.
    StageOneResult r = exampleResult();
    r.status = -15;
    const Bytes b = bytesOfBlob(ResultBlob::encode(refWithPaths(3, 10, 12, 14), r));
    // -15 is 0xFFFFFFF1 in two's complement, stored low byte first. The status sits at 121 because
    // path lengths and members match the worked example.
    EXPECT_EQ(bytesOf({b[121], b[122], b[123], b[124]}), bytesOf({0xF1, 0xFF, 0xFF, 0xFF}));
}

TEST(ResultBlob, StageThreeBlobRoundTrips) {
    StageThreeResult r;
    r.status = 2;
    r.imageSize = {100, 50};
    r.mappedCorner.mapped = true;
    r.mappedCorner.corner = {4, 5};
    const PCBOfflineDataRef ref = refWithPaths(6, 1, 2, 3);
    const cv::Mat blob = ResultBlob::encode(ref, r);
    // The tag can be read without decoding, which lets a caller choose the result type before
    // calling decode.
    EXPECT_EQ(ResultBlob::tagOf(blob), 3);
    PCBOfflineDataRef head;
    StageThreeResult back;
    ASSERT_TRUE(ResultBlob::decode(blob, head, back));
    EXPECT_EQ(head.id, 6);
    EXPECT_EQ(head.path3, "ccc");
    EXPECT_EQ(back.imageSize, cv::Size(100, 50));
    EXPECT_TRUE(back.mappedCorner.mapped);
    EXPECT_EQ(back.mappedCorner.corner, cv::Point(4, 5));
}

TEST(ResultBlob, DecodeReadsBackWhatWasEncoded) {
    const PCBOfflineDataRef ref = refWithPaths(3, 10, 12, 14);
    const cv::Mat blob = ResultBlob::encode(ref, exampleResult());
    EXPECT_EQ(ResultBlob::tagOf(blob), 1);
    PCBOfflineDataRef head;
    // The blob holds the id and the paths but not the kind. The preset 5 shows that decode fills
    // in what it has read and leaves this field of the caller's reference as it was.
    head.kind = 5;
    StageOneResult back;
    ASSERT_TRUE(ResultBlob::decode(blob, head, back));
    EXPECT_EQ(head.id, 3);
    EXPECT_EQ(head.path1, ref.path1);
    EXPECT_EQ(head.path2, ref.path2);
    EXPECT_EQ(head.path3, ref.path3);
    EXPECT_EQ(head.kind, 5);
    EXPECT_EQ(back.status, 2);
    EXPECT_EQ(back.up.members, (std::vector<int>{8, 9}));
    EXPECT_EQ(back.match.online, cv::Point2f(3, 4));
    // A view into a larger image reads the same.
    cv::Mat big = cv::Mat::zeros(20, 20, CV_8UC1);
    // The view has the size and type of the blob, so copyTo writes into the big image instead of
    // allocating. Its rows lie 20 bytes apart rather than 13, so decode has to go by the row step.
    blob.copyTo(big(cv::Rect(2, 3, 13, 13)));
    StageOneResult fromView;
    EXPECT_TRUE(ResultBlob::decode(big(cv::Rect(2, 3, 13, 13)), head, fromView));
    EXPECT_EQ(fromView.imageCols, 2048);
}

TEST(ResultBlob, MalformedBlobsAreRefused) {
    const cv::Mat good = ResultBlob::encode(refWithPaths(3, 10, 12, 14), exampleResult());
    cv::Mat trailing = good.clone();
    // This is byte 168, the last of the four filler bytes. The record itself is intact, so the
    // refusal can come only from the check on the filler.
    trailing.at<unsigned char>(12, 12) = 1;
    cv::Mat otherTag = good.clone();
    // Byte 0 is the low byte of the tag, which turns from 1 into 2 while the content stays that of
    // stage one.
    otherTag.at<unsigned char>(0, 0) = 2;
    cv::Mat longPath = good.clone();
    longPath.at<unsigned char>(0, 8) = 200;  // path1 length past the end
    cv::Mat larger = cv::Mat::zeros(14, 14, CV_8UC1);
    // The rows are now 14 bytes apart, so a zero is inserted after each 13 content bytes and the
    // fields no longer follow one another.
    good.copyTo(larger(cv::Rect(0, 0, 13, 13)));
    cv::Mat reshaped = cv::Mat::zeros(14, 14, CV_8UC1);
    // The content still reads correctly and is followed by zeros only. What is wrong is the side:
    // 165 bytes call for 13, not 14, so each record has just one accepted size.
    std::memcpy(reshaped.data, good.data, good.total());  // same bytes, a side too large
    const struct {
        const char* what;
        cv::Mat blob;
    } cases[] = {
        {"empty", cv::Mat()},
        {"not square", cv::Mat::zeros(13, 14, CV_8UC1)},
        {"three channels", cv::Mat::zeros(13, 13, CV_8UC3)},
        {"float", cv::Mat::zeros(13, 13, CV_32F)},
        {"one byte", cv::Mat::zeros(1, 1, CV_8UC1)},
        {"all zero", cv::Mat::zeros(13, 13, CV_8UC1)},
        {"non-zero trailing byte", trailing},
        {"another tag", otherTag},
        {"length past the end", longPath},
        {"side too large", reshaped},
        {"truncated", good(cv::Rect(0, 0, 12, 12)).clone()},
        {"pasted into a larger image", larger},
    };
    for (const auto& c : cases) {
        PCBOfflineDataRef head;
        // The marker values 77 and 55 show whether a failed decode wrote anything. Both outputs
        // must stay untouched, even when the fault lies behind fields that could already be read.
        head.id = 77;
        StageOneResult back;
        back.imageCols = 55;
        EXPECT_FALSE(ResultBlob::decode(c.blob, head, back)) << c.what;
        EXPECT_EQ(head.id, 77) << c.what;
        EXPECT_EQ(back.imageCols, 55) << c.what;
    }
    StageThreeResult three;
    PCBOfflineDataRef head;
    // The blob is well formed, but its tag is 1, and the type of the output record decides which
    // tag is accepted.
    EXPECT_FALSE(ResultBlob::decode(good, head, three)) << "stage-one blob read as stage three";
}

// A stage's status is a value of the status enumeration; any other (one
// flipped bit of a stored Finished gives -2147483646) makes the blob
// malformed, whichever stage wrote it.
TEST(ResultBlob, StatusOutsideTheEnumerationIsRefused) {
    const struct {
        int status;
        bool valid;
    } cases[] = {
        {Reset, true},
        {InputChecked, true},
        {Finished, true},
        {AlignOutOfView, true},
        {NoValidWindows, true},
        {ScheduleFailed, true},
        {ImageEmpty, true},
        {ReferenceMissing, true},
        {NoAlignTargets, true},
        {AlignMatchFailed, true},
        {ParamsInvalid, true},
        {TopLeftMatchFailed, true},
        {CalibrationMissing, true},
        {ColorWeightError, true},
        {PolarityInversion, true},
        {DataInvalid, true},
        {5, false},
        {-6, false},
        {-10, false},
        {-13, false},
        {-17, false},
        {INT_MIN, false},
        {INT_MAX, false},
        {Finished ^ INT_MIN, false},  // -2147483646
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status));
        // The three record types are laid out differently, so the same table runs through each of
        // them. A valid status has to come back unchanged, not merely be accepted.
        EXPECT_EQ(decodesWithStatus<StageOneResult>(c.status), c.valid);
        EXPECT_EQ(decodesWithStatus<StageTwoResult>(c.status), c.valid);
        EXPECT_EQ(decodesWithStatus<StageThreeResult>(c.status), c.valid);
    }
}
