#include "ZPCBAlgorithm/Stretching/ChannelHist.h"

#include "tests/ZPCBAlgorithm/Stretching/StretchingPanels.h"
#include "tests/support/DataSetCompare.h"
#include "tests/support/ExpectZAssert.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat calcHistOf(const cv::Mat& image, int channel) {
    const int channels[] = {channel};
    const int hist_size[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, hist_size, ranges, true, false);
    return hist;
}

}  // namespace

// cv::calcHist's counts on one and on eight threads, for images of one band,
// of many bands with a short last one, a region of a larger image and every
// channel of a colour image.
TEST(ChannelHist, CountsAsCalcHistOnOneAndEightThreads) {
    const cv::Mat gray = stretching_test::uniformNoise(cv::Size(1031, 1100), CV_8U, 1);
    const cv::Mat bgr = stretching_test::uniformNoise(cv::Size(517, 900), CV_8UC3, 2);
    const struct {
        const char* what;
        cv::Mat image;
        int channel;
    } cases[] = {
        {"one band", gray.rowRange(0, 40), 0},
        {"many bands", gray, 0},
        {"region", gray(cv::Rect(13, 7, 1000, 1001)), 0},
        {"blue", bgr, 0},
        {"green", bgr, 1},
        {"red of a region", bgr(cv::Rect(5, 3, 500, 777)), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat expected = calcHistOf(c.image, c.channel);
        for (int threads : {1, 8}) {
            OmpThreads t(threads);
            EXPECT_TRUE(sameImage(zcv::channelHist(c.image, c.channel), expected)) << threads << " threads";
        }
    }
}

// A bin above 2^24 pixels is no longer an exact float; it rounds as
// calcHist's own conversion does.
TEST(ChannelHist, LargeCountsRoundAsCalcHist) {
    const cv::Mat flat(4201, 4101, CV_8U, cv::Scalar(7));
    OmpThreads t(8);
    const cv::Mat hist = zcv::channelHist(flat, 0);
    EXPECT_TRUE(sameImage(hist, calcHistOf(flat, 0)));
    EXPECT_EQ(hist.at<float>(7), static_cast<float>(4201 * 4101));
}

TEST(ChannelHist, RejectsOtherDepthsAndChannels) {
    expectZAssert([] { zcv::channelHist(cv::Mat(4, 4, CV_16U), 0); }, "image.depth() == CV_8U", "zcv::channelHist");
    expectZAssert([] { zcv::channelHist(cv::Mat(4, 4, CV_8UC3), 3); },
                  "channel >= 0 && channel < image.channels()", "zcv::channelHist");
}
