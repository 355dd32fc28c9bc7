/*
 * Checks the rising-byte kernels and the gradient sums built for images against plain loops that
 * compare one pair of bytes at a time. Random bytes, unaligned starts, views and very long rows
 * cover the paths where block-wise code can differ from such a loop. Further tests pin the row
 * sampling, the untouched process-wide random generator and the exact assertion data for other
 * image types.
 */
#include "InternalUtils/countRisingBytes.h"
#include "InternalUtils/gradsum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Few distinct values, so equal neighbours (no hit) are common.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 5);
    // 127 and 128 sit on either side of the sign bit: a signed comparison would take 128 as -128
    // and rank it below 127.
    const unsigned char values[] = {0, 1, 127, 128, 254, 255};
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = values[pick(gen)];
    return v;
}

// Counts positions where b is strictly greater than a; equal bytes are no hit.
int bruteRising(const unsigned char* a, const unsigned char* b, int n) {
    int hits = 0;
    for (int k = 0; k < n; ++k) hits += b[k] > a[k] ? 1 : 0;
    return hits;
}

// Compares each pixel with its left neighbour, so x starts at 1 and an image of one column sums to
// 0.
double bruteRowSum(const cv::Mat& m) {
    double s = 0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 1; x < m.cols; ++x) s += m.at<uchar>(y, x) > m.at<uchar>(y, x - 1);
    return s;
}

double bruteColSum(const cv::Mat& m) {
    double s = 0;
    for (int y = 1; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) s += m.at<uchar>(y, x) > m.at<uchar>(y - 1, x);
    return s;
}

cv::Mat randomImage(int rows, int cols, unsigned seed) {
    const std::vector<unsigned char> bytes = randomBytes(static_cast<size_t>(rows) * cols, seed);
    // The Mat constructor only wraps the vector's memory; clone makes an owned copy before the
    // vector is destroyed on return.
    return cv::Mat(rows, cols, CV_8U, const_cast<unsigned char*>(bytes.data())).clone();
}

}  // namespace

TEST(CountRisingBytes, KernelsMatchBruteForceOnUnalignedRuns) {
    const std::vector<unsigned char> a = randomBytes(200, 1);
    const std::vector<unsigned char> b = randomBytes(200, 2);
    // The AVX2 kernel is called directly only where the processor has it, since its instructions
    // would fault elsewhere.
    const bool avx2 = zcv::hasAvx2();
    for (int offset = 0; offset < 32; ++offset) {
        // Lengths up to 130 cover empty runs, tails shorter than a 32-byte vector, and four whole
        // vectors plus 2 bytes.
        for (int n = 0; n <= 130; ++n) {
            const unsigned char* pa = a.data() + offset;
            // Starts between 27 and 33, so the two pointers are mostly aligned differently. The
            // furthest read ends at 33 + 130 = 163, inside the 200 bytes.
            const unsigned char* pb = b.data() + 33 - offset % 7;
            // The kernels subtract hits from the counter they are given: from 5, three hits leave
            // 2. The start value 5 also shows that the counter is updated and not overwritten.
            const int expected = 5 - bruteRising(pa, pb, n);
            int scalar = 5;
            EXPECT_EQ(zcv::countRisingBytesScalar(pa, pb, &scalar, n), n);
            EXPECT_EQ(scalar, expected) << "scalar n=" << n << " offset=" << offset;
            int chosen = 5;
            EXPECT_EQ(zcv::countRisingBytes(pa, pb, &chosen, n), n);
            EXPECT_EQ(chosen, expected) << "dispatch n=" << n << " offset=" << offset;
            if (avx2) {
                int vec = 5;
                EXPECT_EQ(zcv::countRisingBytesAvx2(pa, pb, &vec, n), n);
                EXPECT_EQ(vec, expected) << "avx2 n=" << n << " offset=" << offset;
            }
        }
    }
}

TEST(CountRisingBytes, ExtremesAndEmptyRuns) {
    // 255 over 0 is a hit; 0 over 255 is not (unsigned order in every stage).
    const std::vector<unsigned char> zeros(64, 0), full(64, 255);
    int count = 0;
    zcv::countRisingBytes(zeros.data(), full.data(), &count, 64);
    EXPECT_EQ(count, -64);
    count = 0;
    zcv::countRisingBytes(full.data(), zeros.data(), &count, 64);
    EXPECT_EQ(count, 0);
    // Zero and negative lengths must return 0 and leave the counter at 7.
    count = 7;
    EXPECT_EQ(zcv::countRisingBytes(zeros.data(), full.data(), &count, 0), 0);
    EXPECT_EQ(zcv::countRisingBytes(zeros.data(), full.data(), &count, -3), 0);
    EXPECT_EQ(count, 7);
}

TEST(GradSum, SumsMatchBruteForce) {
    const cv::Mat big = randomImage(67, 301, 3);
    // The roi is 250 columns out of 301, so its rows are not adjacent in memory and code that
    // treats the image as one run would count wrong pairs.
    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {
        {"67x301", big},
        {"roi", big(cv::Rect(3, 5, 250, 40))},
        {"one row", big.row(4).clone()},
        {"one column", big.col(9).clone()},
        {"1x1", big(cv::Rect(0, 0, 1, 1))},
        {"empty", cv::Mat(0, 0, CV_8U)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zcv::rowGradSum(c.image), bruteRowSum(c.image)) << c.name;
        EXPECT_EQ(zcv::colGradSum(c.image), bruteColSum(c.image)) << c.name;
        // Interval 1 draws every row.
        EXPECT_EQ(zcv::randomRowGradSum(c.image, 1), bruteRowSum(c.image)) << c.name;
    }
    EXPECT_EQ(zcv::colGradSum(big.row(0)), 0.0);
    EXPECT_EQ(zcv::rowGradSum(big.col(0)), 0.0);
}

TEST(GradSum, LongRowsAreCountedInBlocks) {
    // Longer than one 8388608-byte block.
    const int n = 8388608 + 1000;
    cv::Mat row(1, n, CV_8U);
    // The pattern is 200, 10, 10, 200 and so on, so the only rises are from 10 to 200; the first
    // pixel has no left neighbour. With n = 8389608 that makes 2796535 hits.
    for (int x = 0; x < n; ++x) row.at<uchar>(0, x) = static_cast<uchar>(x % 3 == 0 ? 200 : 10);
    // Rising at every x = 3k with k >= 1.
    EXPECT_EQ(zcv::rowGradSum(row), static_cast<double>((n - 1) / 3));
    // Every column rises once from 0 to 1, so the sum is n and the vertical count also passes the
    // block length.
    cv::Mat two(2, n, CV_8U, cv::Scalar(0));
    two.row(1).setTo(1);
    EXPECT_EQ(zcv::colGradSum(two), static_cast<double>(n));
}

TEST(GradSum, RandomRowsAreSampledOnePerBlockAndRepeatably) {
    // Rows differ in their transition counts, so a sample shows which rows it drew.
    cv::Mat image(45, 64, CV_8U, cv::Scalar(0));
    // Sets isolated 255 pixels at columns 1, 3, 5 and so on, each a single rise: row 0 has one,
    // row 1 two, and from row 31 on all 32 odd columns are set.
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < y + 1 && 2 * x + 1 < image.cols; ++x) image.at<uchar>(y, 2 * x + 1) = 255;
    const double first = zcv::randomRowGradSum(image, 10);
    EXPECT_EQ(zcv::randomRowGradSum(image, 10), first);
    // Row y has min(y + 1, 32) rising pixels; one row from each of the blocks
    // [0,10), [10,20), [20,30), [30,40); rows 40..44 are never drawn.
    EXPECT_GE(first, 1.0 + 11.0 + 21.0 + 31.0);
    // Together the bounds are 64 and 92. In the last block row 30 has 31 rises, and rows 31 to 39
    // have 32.
    EXPECT_LE(first, 10.0 + 20.0 + 30.0 + 32.0);
    // Nine rows do not fill one block of 10, so no row is drawn.
    EXPECT_EQ(zcv::randomRowGradSum(image.rowRange(0, 9), 10), 0.0);
}

TEST(GradSum, DoesNotDisturbTheProcessRandomGenerator) {
    const cv::Mat image = randomImage(100, 50, 4);
    // expected is the first number after seed 77. After reseeding, a call to rand or srand inside
    // randomRowGradSum would change what the next rand returns.
    std::srand(77);
    const int expected = std::rand();
    std::srand(77);
    zcv::randomRowGradSum(image, 10);
    EXPECT_EQ(std::rand(), expected);
}

TEST(GradSum, RejectsOtherTypes) {
    const cv::Mat f(4, 4, CV_32F), c3(4, 4, CV_8UC3);
    EXPECT_THROW(zcv::rowGradSum(f), cv::Exception);
    EXPECT_THROW(zcv::colGradSum(c3), cv::Exception);
    try {
        zcv::randomRowGradSum(f, 10);
        FAIL();
    } catch (const cv::Exception& e) {
        // -215 is OpenCV's code for a failed assertion. The condition text and the qualified
        // function name are compared literally, so rewording the check in randomRowGradSum breaks
        // this test.
        EXPECT_EQ(e.code, -215);
        EXPECT_EQ(e.err, "src.type() == CV_8U");
        EXPECT_EQ(e.func, "zcv::randomRowGradSum");
    }
}
