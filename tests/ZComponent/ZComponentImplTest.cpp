#include "ZComponent/Impl/ZComponentImpl.h"

#include "tests/ZComponent/ComponentTestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

using Fill = std::function<void(zcv::RowPtrs&, int*, zcv::SeedStack&, unsigned char*, int*, int, int*, cv::Point)>;

// One fill over a bordered working image, with buffers of exactly the
// image's nonzero count (so an overrun shows under the address sanitizer).
struct FillRun {
    cv::Mat image;
    std::vector<cv::Point> points;
    std::vector<unsigned char> flags;
    int area = 0;
    int endIdx = -1;

    FillRun(const std::vector<std::string>& rows, const Fill& fill, cv::Point seed, int startIndex = 0)
        : FillRun(ctest::imageFromRows(rows), fill, seed, startIndex) {}

    FillRun(const cv::Mat& working, const Fill& fill, cv::Point seed, int startIndex = 0) {
        image = working.clone();
        const int n = cv::countNonZero(image) + startIndex;
        std::vector<int> slots(2 * static_cast<size_t>(std::max(n, 1)), -7);
        std::vector<unsigned char> flagSlots(std::max(n, 1), 9);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        zcv::SeedStack stack;
        fill(ptrs, slots.data(), stack, flagSlots.data(), &area, startIndex, &endIdx, seed);
        EXPECT_TRUE(stack.empty());
        for (int i = startIndex; i < endIdx; ++i) {
            points.emplace_back(slots[2 * i], slots[2 * i + 1]);
            flags.push_back(flagSlots[i]);
        }
    }
};

}  // namespace

TEST(ScanLineFill, SinglePixelAndRow) {
    FillRun one({"...", ".#.", "..."}, zcv::scanLineFill4, {1, 1});
    EXPECT_EQ(one.points, (std::vector<cv::Point>{{1, 1}}));
    EXPECT_EQ(one.flags[0], 0);
    EXPECT_EQ(one.area, 1);
    EXPECT_EQ(one.endIdx, 1);
    EXPECT_EQ(cv::countNonZero(one.image), 0);

    // Seeded in the middle of the run: the run is written from its left end.
    FillRun row({".........", "...#####.", "........."}, zcv::scanLineFill8, {5, 1});
    EXPECT_EQ(row.points, (std::vector<cv::Point>{{3, 1}, {7, 1}}));
    EXPECT_EQ(row.flags[0], 1);
    EXPECT_EQ(row.area, 5);
}

TEST(ScanLineFill, DiagonalJoinsOnlyWithEightConnectivity) {
    const std::vector<std::string> rows = {".....", "..#..", "...#.", "....."};
    FillRun four(rows, zcv::scanLineFill4, {2, 1});
    EXPECT_EQ(four.points, (std::vector<cv::Point>{{2, 1}}));
    EXPECT_EQ(four.area, 1);
    EXPECT_EQ(four.image.at<uchar>(2, 3), 255);
    FillRun eight(rows, zcv::scanLineFill8, {2, 1});
    EXPECT_EQ(eight.points, (std::vector<cv::Point>{{2, 1}, {3, 2}}));
    EXPECT_EQ(eight.area, 2);
    EXPECT_EQ(cv::countNonZero(eight.image), 0);
}

TEST(ScanLineFill, UShapeAndRunOrder) {
    const std::vector<std::string> rows = {
        ".......",
        ".#...#.",
        ".#...#.",
        ".#####.",
        ".......",
    };
    FillRun u(rows, zcv::scanLineFill4, {1, 1});
    EXPECT_EQ(u.area, 9);
    EXPECT_EQ(cv::countNonZero(u.image), 0);
    // Seed run, then down the left arm to the bar, which queues the foot of
    // the right arm, then up that arm.
    const std::vector<cv::Point> expected = {{1, 1}, {1, 2}, {1, 3}, {5, 3}, {5, 2}, {5, 1}};
    EXPECT_EQ(u.points, expected);
    EXPECT_EQ(u.flags, (std::vector<unsigned char>{0, 0, 1, 0, 0, 0}));
}

TEST(ScanLineFill, LastInFirstOutOrderAndStartIndex) {
    // From the top bar, the row below holds three runs; the rightmost one is
    // handled first. Points are written from startIndex on.
    const std::vector<std::string> rows = {
        ".......",
        ".#####.",
        ".#.#.#.",
        ".......",
    };
    FillRun run(rows, zcv::scanLineFill4, {1, 1}, 3);
    EXPECT_EQ(run.endIdx, 3 + 5);
    EXPECT_EQ(run.points, (std::vector<cv::Point>{{1, 1}, {5, 1}, {5, 2}, {3, 2}, {1, 2}}));
    EXPECT_EQ(run.flags, (std::vector<unsigned char>{1, 0, 0, 0, 0}));
    EXPECT_EQ(run.area, 8);
}

TEST(ScanLineFill, SeedOnBackgroundWritesNothing) {
    FillRun run({"....", ".#..", "...."}, zcv::scanLineFill8, {2, 1}, 4);
    EXPECT_EQ(run.endIdx, 4);
    EXPECT_EQ(run.area, 0);
    EXPECT_EQ(run.image.at<uchar>(1, 1), 255);
}

TEST(ScanLineFill, TransposedFillsExchangeCoordinates) {
    // Vertical bar x = 5, y = 2..9 of a bordered input; the working image is
    // its transpose, where the bar is row 5, columns 2..9.
    cv::Mat input(12, 8, CV_8U, cv::Scalar(0));
    input(cv::Rect(5, 2, 1, 8)).setTo(255);
    cv::Mat work;
    cv::transpose(input, work);
    for (const Fill& fill : {Fill(zcv::scanLineFill4Transposed), Fill(zcv::scanLineFill8Transposed)}) {
        const FillRun run(work, fill, cv::Point(4, 5));
        EXPECT_EQ(run.endIdx, 2);
        EXPECT_EQ(run.area, 8);
        EXPECT_EQ(run.points, (std::vector<cv::Point>{{5, 2}, {5, 9}}));
        EXPECT_EQ(run.flags[0], 1);
    }
}

TEST(ScanLineFill, PendingSeedsBeyondTheNonzeroCountStayInBounds) {
    // Seeded at (3, 1), the runs written plus the seeds still queued reach 8
    // while the component has 7 pixels: a stack inside the point buffer
    // would overwrite points. The buffers here hold exactly 7 slots.
    const std::vector<std::string> rows = {
        "......",
        "...##.",
        ".##.#.",
        "..##..",
        "......",
    };
    FillRun run(rows, zcv::scanLineFill8, {3, 1});
    EXPECT_EQ(run.area, 7);
    EXPECT_EQ(cv::countNonZero(run.image), 0);
    cv::Mat painted(run.image.size(), CV_8U, cv::Scalar(0));
    cv::Mat pts(static_cast<int>(run.points.size()), 2, CV_32S, run.points.data());
    cv::Mat flags(static_cast<int>(run.flags.size()), 1, CV_8U, run.flags.data());
    ctest::forEachRunPixel(pts, flags, 0, pts.rows, false, [&](int x, int y) { painted.at<uchar>(y, x) += 255; });
    EXPECT_EQ(cv::norm(painted, ctest::imageFromRows(rows), cv::NORM_INF), 0.0);
}

TEST(ScanLineFill, DispatchChoosesByConnectivity) {
    const std::vector<std::string> rows = {".....", "..#..", "...#.", "....."};
    using namespace std::placeholders;
    for (int connectivity : {4, 6, 8}) {
        const FillRun plain(rows, std::bind(zcv::scanLineFillDispatch, _1, _2, _3, _4, _5, _6, _7, _8, connectivity),
                            {2, 1});
        EXPECT_EQ(plain.area, connectivity == 8 ? 2 : 1) << connectivity;
        const FillRun transposed(
            rows, std::bind(zcv::scanLineFillDispatchTransposed, _1, _2, _3, _4, _5, _6, _7, _8, connectivity), {2, 1});
        EXPECT_EQ(transposed.area, connectivity == 8 ? 2 : 1) << connectivity;
        EXPECT_EQ(transposed.points[0], cv::Point(1, 2));  // (y, x) of the seed run
    }
}

TEST(ScanLineFill, ColumnFillWritesVerticalRuns) {
    const std::vector<std::string> rows = {
        "......",
        ".#..#.",
        ".#.#..",
        ".#....",
        "......",
    };
    cv::Mat image = ctest::imageFromRows(rows);
    zcv::RowPtrs ptrs = ctest::rowPointers(image);
    zcv::SeedStack stack;
    std::vector<int> slots(2 * 10);
    int area = 0, end = 0;
    zcv::scanLineFill8Columns(ptrs, slots.data(), stack, &area, 0, &end, {1, 2});
    // The left column joins nothing; a second call picks up the diagonal pair.
    EXPECT_EQ(area, 3);
    EXPECT_EQ(end, 2);
    EXPECT_EQ((std::vector<int>(slots.begin(), slots.begin() + 4)), (std::vector<int>{1, 1, 1, 3}));
    area = 0;
    zcv::scanLineFill8Columns(ptrs, slots.data(), stack, &area, 2, &end, {4, 1});
    EXPECT_EQ(area, 2);
    EXPECT_EQ(end, 6);
    EXPECT_EQ((std::vector<int>(slots.begin() + 4, slots.begin() + 12)), (std::vector<int>{4, 1, 4, 1, 3, 2, 3, 2}));
    EXPECT_EQ(cv::countNonZero(image), 0);
}

TEST(PointFill, BreadthFirstOrderAndVectorForms) {
    const std::vector<std::string> rows = {
        ".....",
        ".#.#.",
        "..#..",
        ".....",
    };
    const std::vector<cv::Point> expected = {{2, 2}, {1, 1}, {3, 1}};
    {
        cv::Mat image = ctest::imageFromRows(rows);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        std::vector<cv::Point> pts(5, cv::Point(-1, -1));
        int end = 0;
        zcv::pointFill8(ptrs, pts.data() + 1, 0, &end, {2, 2});
        EXPECT_EQ(end, 3);
        EXPECT_EQ(std::vector<cv::Point>(pts.begin() + 1, pts.begin() + 4), expected);
        EXPECT_EQ(cv::countNonZero(image), 0);
    }
    {
        // The vector grows when the caller sized it too small.
        cv::Mat image = ctest::imageFromRows(rows);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        std::vector<cv::Point> pts(2);
        int count = 0;
        zcv::pointFill8(ptrs, pts, 1, &count, {2, 2});
        EXPECT_EQ(count, 4);
        ASSERT_GE(pts.size(), 4u);
        EXPECT_EQ(std::vector<cv::Point>(pts.begin() + 1, pts.begin() + 4), expected);
    }
    {
        cv::Mat image = ctest::imageFromRows(rows);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        std::vector<cv::Vec2w> pts;
        int count = 0;
        zcv::pointFill8(ptrs, pts, 0, &count, cv::Vec2w(2, 2));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(pts[2], cv::Vec2w(3, 1));
    }
    {
        cv::Mat image = ctest::imageFromRows(rows);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        std::vector<cv::Point> pts;
        int count = 0;
        zcv::pointFill8Shifted(ptrs, pts, 0, &count, {2, 2});
        EXPECT_EQ(count, 3);
        ASSERT_GE(pts.size(), 3u);
        EXPECT_EQ(std::vector<cv::Point>(pts.begin(), pts.begin() + 3), (std::vector<cv::Point>{{1, 1}, {0, 0}, {2, 0}}));
    }
}

TEST(PointFill, DirectionCodesAndTheSeedsOwnCode) {
    const std::vector<std::string> rows = {
        ".....",
        "..#..",
        ".##..",
        "..#..",
        "...#.",
        ".....",
    };
    // Seed code 0: the whole component, each point with the step that found it.
    {
        cv::Mat image = ctest::imageFromRows(rows);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        std::vector<cv::Point> pts(8);
        std::vector<int> codes(8, 0);
        int count = 0;
        zcv::pointFill8(ptrs, pts.data(), codes.data(), 0, &count, {2, 2});
        ASSERT_EQ(count, 5);
        const std::vector<cv::Point> expected = {{2, 2}, {2, 1}, {1, 2}, {2, 3}, {3, 4}};
        EXPECT_EQ(std::vector<cv::Point>(pts.begin(), pts.begin() + 5), expected);
        EXPECT_EQ(std::vector<int>(codes.begin() + 1, codes.begin() + 5), (std::vector<int>{-4, -1, 4, 5}));
        EXPECT_EQ(cv::countNonZero(image), 0);
    }
    // Seed code 4 (as if reached straight down): only the row below is looked at.
    {
        cv::Mat image = ctest::imageFromRows(rows);
        zcv::RowPtrs ptrs = ctest::rowPointers(image);
        std::vector<cv::Point> pts(8);
        std::vector<int> codes(8, 0);
        codes[0] = 4;
        int count = 0;
        zcv::pointFill8(ptrs, pts.data(), codes.data(), 0, &count, {2, 2});
        ASSERT_EQ(count, 3);
        EXPECT_EQ(pts[1], cv::Point(2, 3));
        EXPECT_EQ(pts[2], cv::Point(3, 4));
        EXPECT_EQ(image.at<uchar>(1, 2), 255);
        EXPECT_EQ(image.at<uchar>(2, 1), 255);
    }
}

TEST(MaxComponentCount, Table) {
    const struct {
        cv::Rect roi;
        int connectivity;
        int expected;
    } cases[] = {
        {{0, 0, 3, 3}, 8, 4}, {{0, 0, 3, 3}, 4, 5}, {{0, 0, 3, 3}, 6, 5},
        {{1, 1, 4, 5}, 8, 7}, {{1, 1, 4, 5}, 4, 10}, {{0, 0, 1, 1}, 8, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zcv::maxComponentCount(c.roi, c.connectivity), c.expected) << c.roi << " " << c.connectivity;
    }
}

TEST(CalcTransposeFlag, Table) {
    auto lines = [](int rows, int cols, bool vertical) {
        cv::Mat m(rows, cols, CV_8U, cv::Scalar(0));
        for (int k = 1; k < (vertical ? cols : rows); k += 4) (vertical ? m.col(k) : m.row(k)).setTo(255);
        return m;
    };
    cv::Mat checker(40, 40, CV_8U);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) checker.at<uchar>(y, x) = (x + y) % 2 ? 255 : 0;
    // Vertical lines, but only 0.02 run starts per pixel along the rows.
    cv::Mat sparse(100, 300, CV_8U, cv::Scalar(0));
    for (int x = 1; x < 300; x += 50) sparse.col(x).setTo(255);
    const struct {
        const char* name;
        cv::Mat image;
        bool expected;
    } cases[] = {
        {"all zero", cv::Mat::zeros(30, 30, CV_8U), false},
        {"all 255", cv::Mat(30, 30, CV_8U, cv::Scalar(255)), false},
        {"vertical lines", lines(40, 40, true), true},
        {"horizontal lines", lines(40, 40, false), false},
        {"checkerboard", checker, false},
        {"vertical lines, 9 rows", lines(9, 40, true), false},
        {"vertical lines every 50 columns", sparse, false},
        {"empty", cv::Mat(0, 0, CV_8U), false},
    };
    for (const auto& c : cases) EXPECT_EQ(zcv::calcTransposeFlag(c.image), c.expected) << c.name;
    EXPECT_THROW(zcv::calcTransposeFlag(cv::Mat(3, 3, CV_16U)), cv::Exception);
}

TEST(CalcTransposeFlag, LimitFollowsTheRowRate) {
    // 200 x 400 images whose every row holds `lines` run starts (so the
    // sampled row rate is exactly lines / 400) and whose lines jog sideways
    // `jogs` times in all, each jog one vertical run start: ratio =
    // jogs / (lines * 200). t is 0.25 at rate 0.025, 1 / 3.25 at 0.0275,
    // 0.4 at 0.03, 1 / 2.25 at 0.04, 0.5 from 0.05 on.
    auto image = [](int lines, int jogs) {
        cv::Mat m(200, 400, CV_8U, cv::Scalar(0));
        const int spacing = 400 / lines;
        for (int j = 0; j < lines; ++j) {
            const int k = std::min(199, jogs - std::min(jogs, 199 * j));
            for (int y = 0; y < m.rows; ++y) m.at<uchar>(y, 2 + j * spacing + (std::min(y, k) % 2)) = 255;
        }
        return m;
    };
    const struct {
        int lines;
        int jogsBelow;  // ratio just under t
        int jogsAbove;  // ratio just over t
    } cases[] = {
        {10, 490, 510},    // 0.25 * 2000 = 500
        {11, 660, 690},    // 2200 / 3.25 = 676.9
        {12, 940, 980},    // 0.4 * 2400 = 960
        {16, 1400, 1445},  // 3200 / 2.25 = 1422.2
        {20, 1980, 2020},  // 0.5 * 4000 = 2000
        {40, 3950, 4050},  // 0.5 * 8000 = 4000
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(zcv::calcTransposeFlag(image(c.lines, c.jogsBelow))) << c.lines;
        EXPECT_FALSE(zcv::calcTransposeFlag(image(c.lines, c.jogsAbove))) << c.lines;
    }
    // Rate 9 / 400 is under 0.025: never transposed.
    EXPECT_FALSE(zcv::calcTransposeFlag(image(9, 0)));
}
