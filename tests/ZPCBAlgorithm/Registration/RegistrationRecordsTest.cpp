/*
 * Pins down the small records and the mapping interface that registration code builds on. The
 * record tests check zeroed defaults and the byte order of a pair, while the mapper tests drive
 * affines with known answers in both directions. Mapped points come back through an output
 * argument, so a result of one call can be fed straight into the reverse call.
 */
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Registration/TargetInitValue.h"
#include "tests/support/AffineTestRegistrator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PairedTarget, DefaultZeroesEverything) {
    PairedTarget pair;
    EXPECT_EQ(pair.index, 0);
    EXPECT_EQ(pair.onlinePt, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(pair.refPt, cv::Point2f(0.f, 0.f));
}

TEST(PairedTarget, RawBytesAreTheSerialisedLayout) {
    const PairedTarget pair(100007, {1.5f, -2.f}, {3.25f, 4.f});
    // One 4-byte index plus four 4-byte floats makes 20 bytes, so padding or a reordered field
    // would shift the values read below.
    unsigned char bytes[20];
    std::memcpy(bytes, &pair, sizeof bytes);
    int32_t index;
    float values[4];
    std::memcpy(&index, bytes, 4);
    std::memcpy(values, bytes + 4, 16);
    EXPECT_EQ(index, 100007);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2.f);
    EXPECT_EQ(values[2], 3.25f);
    EXPECT_EQ(values[3], 4.f);
}

TEST(TargetInitValue, DefaultIsZero) {
    TargetInitValue value;
    EXPECT_EQ(value.onlineLoc, cv::Point(0, 0));
    EXPECT_EQ(value.onlineLocError, cv::Point(0, 0));
}

TEST(RegistratorBase, ThreeArgumentFormsReportTheDefaultSearchError) {
    const AffineTestRegistrator mapper = AffineTestRegistrator::translation({5.f, -3.f});
    const RegistratorBase& base = mapper;
    cv::Point2f out;
    cv::Point error(0, 0);
    // The translation is ref = online + (5, -3), so going back gives (10 - 5, 10 + 3) = (5, 13).
    base.mapRefToOnline(cv::Point2f(10.f, 10.f), out, error);
    EXPECT_EQ(error, cv::Point(32, 32));
    EXPECT_EQ(out, cv::Point2f(5.f, 13.f));
    // Cleared so that the second check cannot pass on the value left by the first call.
    error = cv::Point(0, 0);
    base.mapOnlineToRef(cv::Point2f(5.f, 13.f), out, error);
    EXPECT_EQ(error, cv::Point(32, 32));
    EXPECT_EQ(out, cv::Point2f(10.f, 10.f));
}

TEST(AffineTestRegistrator, MapsBothWaysAndReturnsTheTransformUsed) {
    // ref = 2 * online + (1, 2): online (3, 4) -> ref (7, 10).
    const AffineTestRegistrator mapper = AffineTestRegistrator::scaling(2.0, {1.f, 2.f});
    cv::Point2f ref, online;
    const cv::Mat toRef = mapper.mapOnlineToRef(cv::Point2f(3.f, 4.f), ref);
    EXPECT_EQ(ref, cv::Point2f(7.f, 10.f));
    EXPECT_EQ(toRef.type(), CV_64F);
    EXPECT_EQ(toRef.size(), cv::Size(3, 2));
    EXPECT_DOUBLE_EQ(toRef.at<double>(0, 0), 2.0);
    const cv::Mat toOnline = mapper.mapRefToOnline(ref, online);
    EXPECT_NEAR(online.x, 3.f, 1e-5);
    EXPECT_NEAR(online.y, 4.f, 1e-5);
    EXPECT_DOUBLE_EQ(toOnline.at<double>(0, 0), 0.5);
    // Inverting x gives online = 0.5 * ref - 0.5, hence the offset -0.5.
    EXPECT_DOUBLE_EQ(toOnline.at<double>(0, 2), -0.5);
}
