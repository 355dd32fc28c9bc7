#include "foundation/image/RowBands.h"

#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// The bands cover [0, rows) once, in fixed bands of kRowBandRows rows
// whatever the thread count, the last one short.
TEST(RowBands, BandsCoverTheRowsOnceWhateverTheThreadCount) {
    for (int rows : {0, 1, kRowBandRows, kRowBandRows + 1, 10 * kRowBandRows - 3}) {
        for (int threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(rows) + " rows on " + std::to_string(threads) + " threads");
            OmpThreads t(threads);
            std::vector<int> covered(rows, 0);
            const int bands = (rows + kRowBandRows - 1) / kRowBandRows;
            std::vector<cv::Range> seen(bands);
            forEachRowBand(rows, [&](cv::Range r) {
                seen[r.start / kRowBandRows] = r;
                for (int y = r.start; y < r.end; ++y) ++covered[y];
            });
            for (int y = 0; y < rows; ++y) EXPECT_EQ(covered[y], 1) << y;
            for (int b = 0; b < bands; ++b) {
                EXPECT_EQ(seen[b].start, b * kRowBandRows);
                EXPECT_EQ(seen[b].end, std::min(rows, (b + 1) * kRowBandRows));
            }
        }
    }
}

// Failing bands on worker threads: the first band's exception reaches the
// caller after the loop, as one thread would raise it.
TEST(RowBands, FirstFailingBandIsRaisedAfterTheLoop) {
    OmpThreads t(8);
    std::vector<int> ran(40, 0);
    try {
        forEachRowBand(40 * kRowBandRows, [&](cv::Range r) {
            const int b = r.start / kRowBandRows;
            ran[b] = 1;
            if (b == 13 || b == 31) throw std::runtime_error("band " + std::to_string(b));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "band 13");
    }
    // The other bands still ran: a band's failure does not end the loop.
    for (int b = 0; b < 40; ++b) EXPECT_EQ(ran[b], 1) << b;
}
