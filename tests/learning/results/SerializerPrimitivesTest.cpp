/*
 * Fixes the byte form of the basic values that larger records are built from, from integers and
 * flags to strings, vectors, optional values and matrices. Numbers are written lowest byte first;
 * strings carry an 8-byte length, vectors a 4-byte count, and matrices a 12-byte head of type,
 * width and height. Ordinary checks go through encode and decode. The tests for bad lengths,
 * counts and heads call S::deserialize directly, because they must also see that a refused read
 * leaves the cursor where it was.
 */
#include "tests/learning/results/SerializerTestUtil.h"

#include "learning/results/LearnResultSerializer.h"
#include "learning/results/SerializerExtraRecords.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sertest;
using S = LearnResultSerializer;

TEST(SerializerPrimitives, IntegersAreLittleEndianTwosComplement) {
    EXPECT_EQ(encode(-15), bytesOf({0xF1, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(encode(0x01020304), bytesOf({0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(encode(std::uint64_t{0x0102030405060708ull}), bytesOf({8, 7, 6, 5, 4, 3, 2, 1}));
    int back = 0;
    ASSERT_TRUE(decode(bytesOf({0xF1, 0xFF, 0xFF, 0xFF}), back));
    EXPECT_EQ(back, -15);
}

TEST(SerializerPrimitives, FloatsAreIeeeSingleAndDouble) {
    // 1.0f is 0x3F800000 and -2.0 is 0xC000000000000000, so the sign and exponent end up in the
    // last bytes.
    EXPECT_EQ(encode(1.0f), bytesOf({0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(encode(-2.0), bytesOf({0, 0, 0, 0, 0, 0, 0x00, 0xC0}));
}

TEST(SerializerPrimitives, OneByteFlagsAndEmptyTag) {
    EXPECT_EQ(encode(true), bytesOf({1}));
    EXPECT_EQ(encode(static_cast<unsigned char>(200)), bytesOf({200}));
    EXPECT_EQ(encode(EmptyTag{}), bytesOf({0}));
    // A reader skips the tag byte whatever it holds.
    Bytes b = bytesOf({0x7F});
    EmptyTag tag;
    EXPECT_TRUE(decode(b, tag));
    // Any non-zero byte is a true flag.
    bool flag = false;
    ASSERT_TRUE(decode(bytesOf({0x5A}), flag));
    EXPECT_TRUE(flag);
}

TEST(SerializerPrimitives, SmallOpenCvValues) {
    Bytes rect = encode(cv::Rect2f(1.5f, -2.f, 3.f, 4.f));
    ASSERT_EQ(rect.size(), 16u);
    EXPECT_EQ(readF32(rect, 0), 1.5f);
    EXPECT_EQ(readF32(rect, 4), -2.f);
    EXPECT_EQ(readF32(rect, 12), 4.f);
    Bytes size = encode(cv::Size(7, 9));
    EXPECT_EQ(readI32(size, 0), 7);
    EXPECT_EQ(readI32(size, 4), 9);
    Bytes vec = encode(cv::Vec3d(1, 2, 3));
    ASSERT_EQ(vec.size(), 24u);
    EXPECT_EQ(readF64(vec, 16), 3.0);
    cv::Point p;
    ASSERT_TRUE(decode(encode(cv::Point(-4, 5)), p));
    EXPECT_EQ(p, cv::Point(-4, 5));
}

TEST(SerializerPrimitives, Strings) {
    EXPECT_EQ(encode(std::string()), Bytes(8, 0));
    Bytes b = encode(std::string("abc"));
    EXPECT_EQ(b, bytesOf({3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
    std::string s = "old";
    ASSERT_TRUE(decode(b, s));
    EXPECT_EQ(s, "abc");
    expectPrefixesRefused(b, std::string("keep"), [](const std::string& a, const std::string& o) { return a == o; });
}

TEST(SerializerPrimitives, OverlongStringLengthIsRefused) {
    // Three characters follow the length, so 4 is one too many. The largest value could wrap
    // around if it were added to a position, so the length has to be compared with the number of
    // bytes left.
    for (std::uint64_t length : {std::uint64_t{4}, std::uint64_t{1} << 40, std::numeric_limits<std::uint64_t>::max()}) {
        Bytes b = encode(length);
        b.insert(b.end(), {'x', 'y', 'z'});
        std::string s = "keep";
        const std::uint8_t* cursor = b.data();
        EXPECT_FALSE(S::deserialize(cursor, b.data() + b.size(), s)) << length;
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(cursor, b.data());
    }
}

TEST(SerializerPrimitives, Vectors) {
    EXPECT_EQ(encode(std::vector<int>()), Bytes(4, 0));
    Bytes b = encode(std::vector<int>{1, -1});
    EXPECT_EQ(b, bytesOf({2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::vector<int> v{9, 9, 9};
    ASSERT_TRUE(decode(b, v));
    EXPECT_EQ(v, (std::vector<int>{1, -1}));
    std::vector<int> empty{5};
    ASSERT_TRUE(decode(Bytes(4, 0), empty));
    EXPECT_TRUE(empty.empty());
    expectPrefixesRefused(b, std::vector<int>{7}, [](const std::vector<int>& a, const std::vector<int>& o) { return a == o; });
}

TEST(SerializerPrimitives, NegativeAndOversizedCountsAreRefused) {
    // Counts a reader must not trust: negative, more elements than bytes left,
    // and a count whose elements would need far more memory than the input.
    for (int count : {-1, std::numeric_limits<int>::min(), 5, std::numeric_limits<int>::max()}) {
        Bytes b = encode(count);
        b.insert(b.end(), {1, 2, 3, 4});
        std::vector<std::vector<cv::Point2f>> v(1);
        const std::uint8_t* cursor = b.data();
        EXPECT_FALSE(S::deserialize(cursor, b.data() + b.size(), v)) << count;
        EXPECT_EQ(v.size(), 1u);
        EXPECT_EQ(cursor, b.data());
    }
}

TEST(SerializerPrimitives, NestedVectorsRoundTrip) {
    std::vector<std::vector<cv::Point2f>> v{{{1, 2}, {3, 4}}, {}, {{-5, 6.5f}}};
    Bytes b = encode(v);
    // The empty middle vector still costs its 4-byte count: 4 + 20 + 4 + 12 = 40.
    EXPECT_EQ(b.size(), 4u + (4 + 16) + 4 + (4 + 8));
    std::vector<std::vector<cv::Point2f>> back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_EQ(back, v);
}

TEST(SerializerPrimitives, OptionalValueCarriesItsValueWhateverTheFlag) {
    OptionalValue<std::vector<int>> absent;
    EXPECT_EQ(encode(absent), bytesOf({0, 0, 0, 0, 0}));
    OptionalValue<std::vector<int>> set;
    set.has = true;
    EXPECT_EQ(encode(set), bytesOf({1, 0, 0, 0, 0}));
    OptionalValue<std::vector<int>> unsetWithValue;
    // has stays false while data holds {3}. The bytes are a 0 flag, a count of 1 and the 3, so a
    // reader must take in the value even under a 0 flag, or whatever follows in a larger record
    // would be misread.
    unsetWithValue.data = {3};
    OptionalValue<std::vector<int>> back;
    ASSERT_TRUE(decode(encode(unsetWithValue), back));
    EXPECT_FALSE(back.has);
    EXPECT_EQ(back.value(), std::vector<int>{3});
}

namespace {

// Type and size are compared first because cv::norm accepts only matrices that agree in both. Two
// empty ones count as equal without a call to it.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    return a.empty() || cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST(SerializerMatrices, EmptyMatrixTakesTwelveZeroBytes) {
    EXPECT_EQ(encode(cv::Mat()), Bytes(12, 0));
    cv::Mat m = cv::Mat::ones(2, 2, CV_8U);
    ASSERT_TRUE(decode(Bytes(12, 0), m));
    EXPECT_TRUE(m.empty());
}

TEST(SerializerMatrices, HistogramHeadAndData) {
    cv::Mat hist(256, 1, CV_32F);
    for (int i = 0; i < 256; ++i) hist.at<float>(i) = static_cast<float>(i) * 0.5f;
    Bytes b = encode(hist);
    ASSERT_EQ(b.size(), 12u + 1024u);
    // 5 is the code of CV_32F. Width comes before height, so 256 rows of one column read as 1 and
    // then 256.
    EXPECT_EQ(readI32(b, 0), 5);
    EXPECT_EQ(readI32(b, 4), 1);
    EXPECT_EQ(readI32(b, 8), 256);
    EXPECT_EQ(readF32(b, 12 + 4 * 10), 5.0f);
    cv::Mat back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_TRUE(sameMat(back, hist));
}

TEST(SerializerMatrices, ViewIsWrittenPackedAndReadsBackContinuous) {
    cv::Mat big(6, 7, CV_16SC3);
    cv::randu(big, -1000, 1000);
    cv::Mat view = big(cv::Rect(1, 2, 4, 3));
    ASSERT_FALSE(view.isContinuous());
    Bytes b = encode(view);
    // An element is three 2-byte channels, 6 bytes. Only the view's 24 bytes of each 42-byte
    // parent row are written, which makes 12 + 72 = 84.
    EXPECT_EQ(b.size(), 12u + 4 * 3 * 6);
    cv::Mat back;
    ASSERT_TRUE(decode(b, back));
    EXPECT_TRUE(back.isContinuous());
    EXPECT_TRUE(sameMat(back, view));
}

TEST(SerializerMatrices, ReadGivesANewBufferLeavingOtherHeadersAlone) {
    cv::Mat target = cv::Mat::zeros(2, 2, CV_8U);
    // other shares the buffer of target. The source has the same size and type, a case in which
    // cv::Mat::create would reuse that buffer, and the read would then change other as well.
    cv::Mat other = target;
    cv::Mat source = cv::Mat::ones(2, 2, CV_8U) * 9;
    ASSERT_TRUE(decode(encode(source), target));
    EXPECT_TRUE(sameMat(target, source));
    EXPECT_EQ(cv::countNonZero(other), 0);
}

TEST(SerializerMatrices, MalformedHeadsAreRefused) {
    struct Case {
        const char* what;
        int type, width, height;
        std::size_t dataBytes;
    };
    // In the truncated case 2 * 2 floats need 16 bytes and get 15. In the last case the type and
    // both sides are acceptable on their own, but 4096 bytes per element times nearly 2^62
    // elements does not fit in 64 bits, so the size check must allow for overflow.
    const Case cases[] = {
        {"negative type", -1, 1, 1, 1},
        {"type past the last code", CV_MAT_TYPE_MASK + 1, 1, 1, 64},
        {"negative width", CV_8U, -1, 1, 4},
        {"negative height", CV_8U, 1, -3, 4},
        {"data truncated", CV_32F, 2, 2, 15},
        {"overflowing size", CV_64FC(512), std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 16},
    };
    for (const Case& c : cases) {
        Bytes b = encode(c.type);
        Bytes size = encode(cv::Size(c.width, c.height));
        b.insert(b.end(), size.begin(), size.end());
        b.resize(b.size() + c.dataBytes, 0x11);
        cv::Mat target = cv::Mat::ones(1, 1, CV_8U);
        const std::uint8_t* cursor = b.data();
        EXPECT_FALSE(S::deserialize(cursor, b.data() + b.size(), target)) << c.what;
        EXPECT_EQ(cursor, b.data()) << c.what;
        EXPECT_EQ(target.at<unsigned char>(0), 1) << c.what;
    }
}

TEST(SerializerMatrices, EveryTruncationOfAMatrixIsRefused) {
    cv::Mat m(3, 2, CV_8UC2, cv::Scalar(4, 5));
    // Head and data take 12 bytes each. At a cut after 12 the head is complete and announces 2 by
    // 3 pixels, yet no data follows, and the target must still be empty.
    expectPrefixesRefused(encode(m), cv::Mat(), [](const cv::Mat& a, const cv::Mat&) { return a.empty(); });
}
