/*
 * Measures how often pixel values rise along rows or columns by comparing two byte sequences that
 * lie one pixel or one row apart. Each sum goes through risingSum, which feeds countRisingBytes in
 * blocks and gathers the results in a double.
 */
#include "InternalUtils/gradsum.h"

#include "InternalUtils/countRisingBytes.h"
#include "foundation/base/ZAssert.h"

#include <algorithm>
#include <random>
#include <vector>

namespace zcv {

namespace {

const int maxBlockSize = 8388608;

// Positions of b above a over `length` bytes, in blocks the int kernel
// counter cannot overflow on.
double risingSum(const unsigned char* a, const unsigned char* b, int length) {
    double sum = 0.0;
    const int block = std::min(length, maxBlockSize);
    for (int done = 0; done < length;) {
        const int blockSize = std::min(length - done, block);
        int blockSum = 0;
        countRisingBytes(a + done, b + done, &blockSum, blockSize);
        // countRisingBytes counts downwards, so subtracting the negative block total adds the
        // hits.
        sum -= blockSum;
        done += blockSize;
    }
    return sum;
}

double rowRisingSum(const cv::Mat& src, int row) {
    const unsigned char* p = src.ptr<unsigned char>(row);
    // Compares the row with itself shifted by one: 0 5 5 2 7 gives 2. A one-pixel row has length 0
    // and adds nothing.
    return risingSum(p, p + 1, src.cols - 1);
}

}  // namespace

double rowGradSum(cv::Mat src) {
    Z_Assert(src.type() == CV_8U);
    double sum = 0.0;
    for (int y = 0; y < src.rows; ++y) sum += rowRisingSum(src, y);
    return sum;
}

double colGradSum(cv::Mat src) {
    Z_Assert(src.type() == CV_8U);
    double sum = 0.0;
    for (int y = 1; y < src.rows; ++y) sum += risingSum(src.ptr<unsigned char>(y - 1), src.ptr<unsigned char>(y), src.cols);
    return sum;
}

double randomRowGradSum(cv::Mat src, int interval) {
    Z_Assert(src.type() == CV_8U);
    Z_Assert(interval >= 1);
    // A local generator: reseeding the C runtime's would disturb the host.
    std::mt19937 rng(0);
    // With 25 rows and interval 10, one row comes from 0-9 and one from 10-19; rows 20-24 are
    // never drawn. Fewer rows than interval give 0.
    const int m = src.rows / interval;
    std::vector<int> rand_idxs(m);
    for (int i = 0; i < m; ++i) rand_idxs[i] = interval * i + static_cast<int>(rng() % static_cast<unsigned>(interval));
    double sum = 0.0;
    for (int i = 0; i < m; ++i) sum += rowRisingSum(src, rand_idxs[i]);
    return sum;
}

}  // namespace zcv
