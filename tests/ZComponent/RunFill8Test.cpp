#include "ZComponent/Impl/ZComponentImpl.h"

#include "tests/ZComponent/ComponentTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RunFillResult {
    cv::Mat image;
    std::vector<cv::Point> slots;
    int area = 0;
    int endIdx = -1;
};

// runFill8 from seed over a copy, with exactly three slots per foreground
// pixel past startIndex (the most it can use), so an overrun shows under
// the address sanitizer.
RunFillResult runFill(const cv::Mat& working, cv::Point seed, int startIndex = 0) {
    RunFillResult r;
    r.image = working.clone();
    const int n = 3 * cv::countNonZero(r.image) + startIndex + 1;
    std::vector<int> slots(2 * static_cast<size_t>(n), -7);
    zcv::RowPtrs ptrs = ctest::rowPointers(r.image);
    zcv::SeedStack unused;
    zcv::runFill8(ptrs, slots.data(), unused, &r.area, startIndex, &r.endIdx, seed);
    for (int i = startIndex; i < r.endIdx; ++i) r.slots.emplace_back(slots[2 * i], slots[2 * i + 1]);
    return r;
}

// Foreground 2..255 at random inside a zero frame.
cv::Mat randomWorking(int rows, int cols, double density, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat m(rows, cols, CV_8U, cv::Scalar(0));
    for (int y = 1; y + 1 < rows; ++y) {
        for (int x = 1; x + 1 < cols; ++x) {
            if (rng.uniform(0.0, 1.0) < density) m.at<uchar>(y, x) = static_cast<uchar>(rng.uniform(2, 256));
        }
    }
    return m;
}

}  // namespace

TEST(RunFill8, SlotsHoldSeedsAndRunEndsInQueueOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        cv::Point seed;
        std::vector<cv::Point> slots;
        int area;
    };
    const std::vector<Case> cases = {
        // The seed, its run, the seed found below, that seed's run.
        {"step", {".......", ".###...", "...##..", "......."}, {2, 1},
         {{2, 1}, {1, 1}, {3, 1}, {3, 2}, {3, 2}, {4, 2}}, 5},
        // A diagonal neighbour joins: single-pixel runs store both ends.
        {"diagonal", {".....", ".#...", "..#..", "....."}, {1, 1},
         {{1, 1}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}}, 2},
        // Two runs above one window get one seed each.
        {"fork", {".......", ".#.#...", "..#....", "......."}, {2, 2},
         {{2, 2}, {2, 2}, {2, 2}, {1, 1}, {3, 1}, {1, 1}, {1, 1}, {3, 1}, {3, 1}}, 3},
    };
    for (const Case& c : cases) {
        const RunFillResult r = runFill(ctest::imageFromRows(c.rows), c.seed);
        EXPECT_EQ(r.slots, c.slots) << c.name;
        EXPECT_EQ(r.area, c.area) << c.name;
        EXPECT_EQ(cv::countNonZero(r.image), 0) << c.name;
    }
}

TEST(RunFill8, SeedOnBackgroundWritesNothing) {
    // The pixels around the seed are foreground on both diagonals and below:
    // none of them is the seed's component.
    const cv::Mat image = ctest::imageFromRows({".....", ".#.#.", ".....", "..#..", "....."});
    const RunFillResult r = runFill(image, {2, 2}, 4);
    EXPECT_EQ(r.endIdx, 4);
    EXPECT_EQ(r.area, 0);
    EXPECT_EQ(cv::countNonZero(r.image != image), 0);
}

TEST(RunFill8, ConsumesWhatPointFill8ConsumesOnRandomImages) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const double density = 0.3 + 0.05 * (seed % 8);
        cv::Mat runImage = randomWorking(40 + seed, 57, density, seed);
        cv::Mat pointImage = runImage.clone();
        int components = 0;
        for (int y = 1; y + 1 < runImage.rows; ++y) {
            for (int x = 1; x + 1 < runImage.cols; ++x) {
                if (pointImage.at<uchar>(y, x) == 0) continue;
                ASSERT_NE(runImage.at<uchar>(y, x), 0) << "seed " << seed;
                const RunFillResult r = runFill(runImage, {x, y}, 3);
                runImage = r.image;

                std::vector<cv::Point> pts(1);
                int count = 0;
                zcv::RowPtrs ptrs = ctest::rowPointers(pointImage);
                zcv::pointFill8(ptrs, pts, 0, &count, cv::Point(x, y));

                ASSERT_EQ(r.area, count) << "seed " << seed << " at " << x << "," << y;
                ASSERT_EQ(cv::countNonZero(runImage != pointImage), 0) << "seed " << seed << " at " << x << "," << y;
                ++components;
            }
        }
        EXPECT_GT(components, 1) << "seed " << seed;
        EXPECT_EQ(cv::countNonZero(runImage), 0) << "seed " << seed;
    }
}
