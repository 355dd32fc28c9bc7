// Window-wise binarization of a 6000 x 6000 panel against a per-window Otsu
// threshold over the same padded windows (step 256, side 288), and the ratio
// of the two times measured side by side. Single thread. "agreement" is the
// share of pixels whose result matches the conductor the panel shows.
#include "ZPCBAlgorithm/Binarization/Binarization.h"
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>

namespace {

const int kPanelSide = 6000;
const int kStep = 256;
const int kPadding = 16;

class IdentityMapper : public RegistratorBase {
public:
    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override {
        refPt = onlinePt;
        return cv::Mat::eye(2, 3, CV_64F);
    }
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const override {
        onlinePt = refPt;
        return cv::Mat::eye(2, 3, CV_64F);
    }
};

// Reference conductor: tracks, pads and planes with laminate pockets; the
// online image shows it shifted by (2, -1) at 200 on laminate at 45, with
// noise and a mid-gray residue in some pockets.
struct Panel {
    cv::Mat ref;
    cv::Mat gray;
    cv::Mat truth;  // the conductor the online image shows
    Panel() {
        ref = cv::Mat::zeros(kPanelSide, kPanelSide, CV_8U);
        cv::RNG rng(2024);
        for (int i = 0; i < 6000; ++i) {
            const cv::Point a(rng.uniform(0, kPanelSide), rng.uniform(0, kPanelSide));
            const bool horizontal = rng.uniform(0, 2) == 0;
            const int len = rng.uniform(60, 600);
            const cv::Point b = a + (horizontal ? cv::Point(len, 0) : cv::Point(0, len));
            cv::line(ref, a, b, cv::Scalar(255), rng.uniform(4, 16));
        }
        for (int i = 0; i < 8000; ++i) {
            const cv::Point c(rng.uniform(0, kPanelSide), rng.uniform(0, kPanelSide));
            cv::circle(ref, c, rng.uniform(5, 20), cv::Scalar(255), cv::FILLED);
        }
        cv::Mat residue = cv::Mat::zeros(ref.size(), CV_8U);
        for (int i = 0; i < 300; ++i) {
            const cv::Rect plane(rng.uniform(0, kPanelSide - 300), rng.uniform(0, kPanelSide - 300),
                                 rng.uniform(100, 300), rng.uniform(100, 300));
            ref(plane).setTo(255);
            const cv::Rect pocket(plane.x + plane.width / 4, plane.y + plane.height / 4, plane.width / 2,
                                  plane.height / 2);
            ref(pocket).setTo(0);
            if (i % 3 == 0) residue(pocket).setTo(255);
        }
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 2, 0, 1, -1);
        cv::Mat shifted, shiftedResidue;
        cv::warpAffine(ref, shifted, shift, ref.size(), cv::INTER_NEAREST);
        cv::warpAffine(residue, shiftedResidue, shift, ref.size(), cv::INTER_NEAREST);
        truth = shifted;
        gray = cv::Mat(ref.size(), CV_8U, cv::Scalar(45));
        gray.setTo(200, shifted);
        gray.setTo(100, shiftedResidue);
        cv::Mat noise(ref.size(), CV_8U);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
        gray += noise;
    }
};

const Panel& panel() {
    static const Panel p;
    return p;
}

// Share of the pixels inside the padding frame that match the truth.
double agreement(const Panel& p, const cv::Mat& binary) {
    const cv::Rect roi(kPadding, kPadding, p.gray.cols - 2 * kPadding, p.gray.rows - 2 * kPadding);
    return 1.0 - static_cast<double>(cv::countNonZero(binary(roi) != p.truth(roi))) / roi.area();
}

cv::Mat binarizeOnce(const Panel& p) {
    IdentityMapper mapper;
    const Binarization binarization{Binarization::Params()};
    const BinarizationResult result = binarization.binarize(p.gray, p.ref, &mapper);
    benchmark::DoNotOptimize(result.binaryMat.data);
    return result.binaryMat;
}

// Otsu's threshold of each padded window written into its inner square, then
// the comparison of the image against that map.
cv::Mat otsuOnce(const Panel& p) {
    cv::Mat threshMat = cv::Mat::zeros(p.gray.size(), CV_8U);
    const cv::Rect image(0, 0, p.gray.cols, p.gray.rows);
    const int side = kStep + 2 * kPadding;
    for (int y = 0; y < p.gray.rows; y += kStep) {
        for (int x = 0; x < p.gray.cols; x += kStep) {
            const cv::Rect win = cv::Rect(x, y, side, side) & image;
            const cv::Rect inner = cv::Rect(x + kPadding, y + kPadding, kStep, kStep) & image;
            if (inner.area() == 0) continue;
            cv::Mat unused;
            const double t = cv::threshold(p.gray(win), unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            threshMat(inner).setTo(t);
        }
    }
    cv::Mat binary;
    cv::compare(p.gray, threshMat, binary, cv::CMP_GT);
    benchmark::DoNotOptimize(binary.data);
    return binary;
}

using Binarizer = cv::Mat (*)(const Panel&);

void runScored(benchmark::State& state, Binarizer binarizer) {
    cv::setNumThreads(1);
    const Panel& p = panel();
    cv::Mat binary;
    for (auto _ : state) binary = binarizer(p);
    state.counters["agreement"] = agreement(p, binary);
}

void BM_Binarize6000(benchmark::State& state) { runScored(state, binarizeOnce); }
BENCHMARK(BM_Binarize6000)->Unit(benchmark::kMillisecond);

void BM_PerWindowOtsu6000(benchmark::State& state) { runScored(state, otsuOnce); }
BENCHMARK(BM_PerWindowOtsu6000)->Unit(benchmark::kMillisecond);

// Both in every iteration; "ratio" is the binarization's time over Otsu's.
void BM_BinarizeOverOtsu6000(benchmark::State& state) {
    cv::setNumThreads(1);
    const Panel& p = panel();
    using Clock = std::chrono::steady_clock;
    double binarizeSeconds = 0.0;
    double otsuSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        binarizeOnce(p);
        const auto t1 = Clock::now();
        otsuOnce(p);
        const auto t2 = Clock::now();
        binarizeSeconds += std::chrono::duration<double>(t1 - t0).count();
        otsuSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    state.counters["ratio"] = otsuSeconds > 0.0 ? binarizeSeconds / otsuSeconds : 0.0;
}
BENCHMARK(BM_BinarizeOverOtsu6000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
