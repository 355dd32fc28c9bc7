/*
 * Pins the byte layout, the default values and the copy behaviour of the records used for
 * stretching, and the scale check made on construction. The layout tests copy a record into a byte
 * vector and read single fields back at fixed offsets, so a field that is moved or resized shows
 * up as a wrong value or a wrong total size. The tests share no state and need no order.
 */
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// Copies the object as it lies in memory, padding included, so T has to be trivially copyable.
template <class T>
std::vector<unsigned char> bytesOf(const T& value) {
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Reads through memcpy because the bytes at an offset are not a float object. The offset is not
// checked: offset + 4 must stay within the vector.
float floatAt(const std::vector<unsigned char>& bytes, size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

}  // namespace

TEST(StretchingRecords, ColorWeightBytesAreFiveFloatsInFieldOrder) {
    const ColorWeight w(1.5f, -0.25f, 2.0f, -78.5f, 1.0f);
    const auto bytes = bytesOf(w);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(floatAt(bytes, 0), 1.5f);
    EXPECT_EQ(floatAt(bytes, 4), -0.25f);
    EXPECT_EQ(floatAt(bytes, 8), 2.0f);
    EXPECT_EQ(floatAt(bytes, 12), -78.5f);
    EXPECT_EQ(floatAt(bytes, 16), 1.0f);
}

TEST(StretchingRecords, HistStatsDefaultsToAllZeroBytes) {
    // Raw bytes go into the stage-two result: the gaps must not carry garbage.
    alignas(HistStats) unsigned char storage[sizeof(HistStats)];
    // The fill is non-zero so that a byte which construction leaves untouched is told apart from
    // one it cleared.
    std::memset(storage, 0xAB, sizeof storage);
    // Built in place so that storage can still be read byte by byte. Nothing deletes the object,
    // hence the explicit destructor call.
    const HistStats* stats = new (storage) HistStats();
    for (size_t i = 0; i < sizeof(HistStats); ++i) EXPECT_EQ(storage[i], 0) << "byte " << i;
    stats->~HistStats();
}

TEST(StretchingRecords, HistStatsFieldOffsets) {
    HistStats s;
    s.conductorGL = 201;
    s.conMass = 12.5;
    s.lamMedianGL = 61;
    s.lamLowMass = 3.25;
    s.lamLowGL = 40;
    s.lamPeakGL = 62;
    s.lamPeakMass = 30.5;
    s.lamHighGL = 90;
    const auto bytes = bytesOf(s);
    // The doubles sit on multiples of 8, which leaves 4-byte gaps at 4 and 20 and a 4-byte tail at
    // 52: 52 + 4 = 56. The gaps are expected to read as zero.
    ASSERT_EQ(bytes.size(), 56u);
    auto intAt = [&](size_t o) { int32_t v; std::memcpy(&v, bytes.data() + o, 4); return v; };
    auto doubleAt = [&](size_t o) { double v; std::memcpy(&v, bytes.data() + o, 8); return v; };
    EXPECT_EQ(intAt(0), 201);
    EXPECT_EQ(intAt(4), 0);
    EXPECT_EQ(doubleAt(8), 12.5);
    EXPECT_EQ(intAt(16), 61);
    EXPECT_EQ(intAt(20), 0);
    EXPECT_EQ(doubleAt(24), 3.25);
    EXPECT_EQ(intAt(32), 40);
    EXPECT_EQ(intAt(36), 62);
    EXPECT_EQ(doubleAt(40), 30.5);
    EXPECT_EQ(intAt(48), 90);
    EXPECT_EQ(intAt(52), 0);
}

TEST(StretchingRecords, PanelColorInfoDefaultsAndColourOrder) {
    const PanelColorInfo info;
    EXPECT_EQ(info.conductorGL, 0);
    EXPECT_EQ(info.conRgb, cv::Vec3d(0, 0, 0));
    EXPECT_EQ(info.lamRgb, cv::Vec3d(0, 0, 0));
    EXPECT_EQ(info.weight.r, 0.0f);
    EXPECT_EQ(info.weight.g, 0.0f);
    EXPECT_EQ(info.weight.b, 0.0f);
    EXPECT_EQ(info.weight.bias, 0.0f);
    EXPECT_EQ(info.weight.valid, 1.0f);

    // A mean colour is written as three packed doubles, red first.
    const cv::Vec3d rgb(200.0, 150.0, 30.0);
    double raw[3];
    std::memcpy(raw, &rgb, sizeof raw);
    EXPECT_EQ(raw[0], 200.0);
    EXPECT_EQ(raw[1], 150.0);
    EXPECT_EQ(raw[2], 30.0);
}

TEST(StretchingRecords, ParamsDefaults) {
    const Stretching::Params p;
    EXPECT_EQ(p.mode, 0);
    EXPECT_DOUBLE_EQ(p.conductorCoverage, 0.96);
    EXPECT_DOUBLE_EQ(p.lamMassRatio, 0.95);
    EXPECT_DOUBLE_EQ(p.lamLowTail, 0.05);
    EXPECT_EQ(p.initRGB.r, 1.0f);
    EXPECT_EQ(p.initRGB.g, 0.0f);
    EXPECT_EQ(p.initRGB.b, 0.0f);
    EXPECT_EQ(p.initRGB.bias, 0.0f);
    EXPECT_EQ(p.initRGB.valid, 1.0f);
    EXPECT_EQ(p.targetGL, cv::Range(40, 240));
    EXPECT_EQ(p.winSize, 256);
    EXPECT_EQ(p.winBorder, 0);
    EXPECT_DOUBLE_EQ(p.minCropRatio, 0.2);
    EXPECT_DOUBLE_EQ(p.contourRatioFactor, 21.0);
    EXPECT_EQ(p.scale, 1);
    EXPECT_EQ(p.erosionSize, cv::Size(5, 5));
}

TEST(StretchingRecords, PanelStatsCopiesShareHistograms) {
    PanelStats a;
    a.conHist = cv::Mat::zeros(256, 1, CV_32F);
    a.lamHist = cv::Mat::zeros(256, 1, CV_32F);
    a.histStats.conductorGL = 200;
    PanelStats b;
    b = a;
    // Assigning a cv::Mat copies its header and shares the pixels, so a write through b has to
    // appear in a.
    b.conHist.at<float>(10) = 5.0f;
    EXPECT_EQ(a.conHist.at<float>(10), 5.0f);
    EXPECT_EQ(b.histStats.conductorGL, 200);

    PanelStats c;
    c = std::move(b);
    EXPECT_EQ(c.conHist.data, a.conHist.data);
    EXPECT_EQ(c.histStats.conductorGL, 200);
}

TEST(StretchingRecords, ScaleMustDivideFour) {
    for (int scale : {1, 2, 4}) {
        Stretching::Params p;
        p.scale = scale;
        // The braces matter: with parentheses the statement would declare a new variable p instead
        // of constructing from the parameters.
        EXPECT_NO_THROW(Stretching{p}) << scale;
    }
    Stretching::Params p;
    p.scale = 3;
    expectZAssert([&] { Stretching s(p); }, "4 % params.scale == 0", "Stretching::Stretching");
    // A zero scale would divide by zero.
    p.scale = 0;
    // The reported condition shows that the zero check comes before the remainder is taken.
    expectZAssert([&] { Stretching s(p); }, "params.scale != 0", "Stretching::Stretching");
}
