#pragma once

#include <opencv2/core.hpp>

#include <algorithm>
#include <exception>
#include <vector>

// Rows per band: the bands do not depend on the thread count.
constexpr int kRowBandRows = 64;

// Calls body(cv::Range rows) for consecutive bands of kRowBandRows rows of
// [0, rows) on OpenMP threads. A body must write only its own rows; the
// first band's failure is raised after the loop, as one thread would.
template <class Body>
void forEachRowBand(int rows, Body body) {
    const int bands = (std::max(rows, 0) + kRowBandRows - 1) / kRowBandRows;
    std::vector<std::exception_ptr> failures(bands);
#pragma omp parallel for schedule(static)
    for (int b = 0; b < bands; ++b) {
        try {
            body(cv::Range(b * kRowBandRows, std::min(rows, (b + 1) * kRowBandRows)));
        } catch (...) {
            failures[b] = std::current_exception();
        }
    }
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// cv::transform of src into dst (one channel of the given depth), band by
// band: cv::transform itself runs on one thread.
inline void transformInRowBands(const cv::Mat& src, cv::Mat& dst, const cv::Matx14d& m, int depth) {
    dst.create(src.size(), CV_MAKETYPE(depth, 1));
    forEachRowBand(src.rows, [&](cv::Range rows) {
        cv::Mat band = dst.rowRange(rows);
        cv::transform(src.rowRange(rows), band, m);
    });
}
