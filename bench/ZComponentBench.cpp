// Labelling speed of ZComponent::calcComponents against
// cv::connectedComponentsWithStats (8-connected, CV_32S labels), and the
// transition-count kernel against its scalar loop. Single thread.
#include "InternalUtils/countRisingBytes.h"
#include "ZComponent/ZComponent.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

namespace {

const int side = 4096;

// Tracks (straight and 45-degree segments of several widths) and pads
// (discs and rectangles), about 30 % foreground.
cv::Mat boardImage() {
    cv::Mat m = cv::Mat::zeros(side, side, CV_8U);
    // Fixed seeds make each run draw the same image, so timings from separate runs are comparable.
    cv::RNG rng(7);
    for (int i = 0; i < 1000; ++i) {
        const cv::Point a(rng.uniform(0, side), rng.uniform(0, side));
        const int len = rng.uniform(100, 900);
        const int dir = rng.uniform(0, 4);
        const cv::Point d[] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
        // A diagonal step moves on both axes, so len 100 with dir 2 ends 100 right and 100 down.
        // Ends may fall outside the image; OpenCV clips the drawing.
        cv::line(m, a, a + d[dir] * len, cv::Scalar(255), rng.uniform(3, 14), cv::LINE_8);
    }
    for (int i = 0; i < 4000; ++i) {
        const cv::Point c(rng.uniform(0, side), rng.uniform(0, side));
        if (rng.uniform(0, 2) == 0) {
            cv::circle(m, c, rng.uniform(4, 18), cv::Scalar(255), cv::FILLED);
        } else {
            const cv::Size s(rng.uniform(6, 30), rng.uniform(6, 30));
            cv::rectangle(m, cv::Rect(c, s), cv::Scalar(255), cv::FILLED);
        }
    }
    return m;
}

cv::Mat noiseImage() {
    cv::Mat m(side, side, CV_8U);
    cv::RNG rng(8);
    rng.fill(m, cv::RNG::UNIFORM, 0, 100);
    // The upper bound of fill is exclusive, so values run from 0 to 99 and ten of the hundred pass
    // the test.
    return m < 10;  // 10 % foreground, 0 and 255
}

cv::Mat stripeImage() {
    cv::Mat m = cv::Mat::zeros(side, side, CV_8U);
    // Three columns of every eight are set, 37.5 % foreground. The last stripe starts at 4088 and
    // ends before 4091, inside the image.
    for (int x = 0; x < side; x += 8) m.colRange(x, x + 3).setTo(255);
    return m;
}

const cv::Mat& image(int which) {
    // The first call builds all three images, whichever is asked for. Callers fetch theirs before
    // the timed loop, which keeps that cost out of the measurement. The index is not checked and
    // must be 0 to 2.
    static const cv::Mat images[] = {boardImage(), noiseImage(), stripeImage()};
    return images[which];
}

void labelZComponent(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat& m = image(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh array per iteration, so its construction and destruction are part of the
        // measured time.
        ZComponentDataArray a;
        ZComponent::calcComponents(a, m, 0, 8);
        benchmark::DoNotOptimize(a.size());
    }
    state.counters["foreground"] = static_cast<double>(cv::countNonZero(m)) / m.total();
}

void labelOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat& m = image(static_cast<int>(state.range(0)));
    // Declared outside the loop, so later iterations can reuse the buffers that the first one
    // allocated.
    cv::Mat labels, stats, centroids;
    for (auto _ : state) {
        const int n = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
}

using Kernel = int (*)(const unsigned char*, const unsigned char*, int*, int);

void countKernel(benchmark::State& state, Kernel kernel) {
    static const cv::Mat big = [] {
        cv::Mat m(8192, 8192, CV_8U);
        cv::RNG(9).fill(m, cv::RNG::UNIFORM, 0, 256);
        return m;
    }();
    // Tested before the loop, because running AVX2 instructions on a processor without them would
    // end the whole benchmark process.
    if (kernel == zcv::countRisingBytesAvx2 && !zcv::hasAvx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) {
        int count = 0;
        // Starts at row 1 since each call pairs a row with the one above it.
        for (int y = 1; y < big.rows; ++y) kernel(big.ptr(y - 1), big.ptr(y), &count, big.cols);
        benchmark::DoNotOptimize(count);
    }
    // Each call takes two rows, hence the factor 2: 2 * 8192 * 8192 = 134217728 bytes per
    // iteration, with the 8191 row pairs counted as 8192.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * big.total());
}

}  // namespace

// Argument: 0 board-like, 1 random noise, 2 vertical stripes.
BENCHMARK(labelZComponent)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(labelOpenCV)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countKernel, avx2, zcv::countRisingBytesAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countKernel, scalar, zcv::countRisingBytesScalar)->Unit(benchmark::kMillisecond);
