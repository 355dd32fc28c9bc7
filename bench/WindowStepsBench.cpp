// Window generation, contourization and threshold-map smoothing on a
// generated board at 1, 4 and 8 threads. Each run times the steps at one
// thread (the baseline) and at the given count side by side; "ratio" is the
// baseline time over the threaded time, and "identical" is 1 when the two
// results agree byte for byte (the threaded loops must not change them).
//
// The board has 2 units of 8 x 8 windows; its window list is repeated 16
// times to 2048 windows, which keeps the images small while the loops see
// as many windows as a large panel gives.
#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "pipeline/windows/Contourization.h"
#include "pipeline/windows/OnlineWinInfoGenerator.h"
#include "pipeline/windows/Smoothing.h"
#include "tools/board/SyntheticBoard.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <string>

namespace {

// Maps through the generator's truth affine.
class TruthMapper : public RegistratorBase {
public:
    // The inverse is computed once from the stored matrix, so the copy must come first. Both
    // directions then undo each other up to rounding.
    explicit TruthMapper(const cv::Matx23d& refToOnline) {
        cv::Mat(refToOnline).copyTo(refToOnline_);
        cv::invertAffineTransform(refToOnline_, onlineToRef_);
    }
    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    // Neither direction writes a member, so the threaded loops can share one mapper.
    cv::Mat mapOnlineToRef(cv::Point2f p, cv::Point2f& q) const override { return map(onlineToRef_, p, q); }
    cv::Mat mapRefToOnline(cv::Point2f p, cv::Point2f& q) const override { return map(refToOnline_, p, q); }

private:
    // Computes in double and rounds to float only at the end. It returns a clone because a copied
    // cv::Mat shares its pixels, and a caller writing to the result would otherwise alter the
    // mapper.
    static cv::Mat map(const cv::Mat& m, cv::Point2f p, cv::Point2f& q) {
        const cv::Matx23d a = m;
        q = cv::Point2f(static_cast<float>(a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2)),
                        static_cast<float>(a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2)));
        return m.clone();
    }
    cv::Mat refToOnline_;
    cv::Mat onlineToRef_;
};

// Inputs shared by the three steps. The step functions read them and write their results
// elsewhere, so the runs being compared start from the same data.
struct Scene {
    board::SyntheticBoard board;
    std::vector<LearnWindow> windows;
    cv::Mat gray;
    cv::Mat thresh;
    cv::Mat binary;
    cv::Mat critical;
    std::unique_ptr<TruthMapper> mapper;
    cv::Rect2f onlineValid;
    cv::Rect2f refValid;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene sc;
        board::BoardOptions o;
        o.seed = 5;
        o.units = 2;
        o.unitColumns = 8;
        o.unitRows = 8;
        o.defects = 0;
        sc.board = board::generateBoard(o);
        const PCBOfflineDataImpl& data = *sc.board.learnSet.impl;
        for (int r = 0; r < 16; ++r) {
            sc.windows.insert(sc.windows.end(), data.board.windows.begin(), data.board.windows.end());
        }
        sc.gray = sc.board.panelGray;
        // Half way between the generator's laminate and copper gray.
        sc.thresh = cv::Mat(sc.gray.size(), CV_8UC1, cv::Scalar(110));
        // 255 where the gray value is at least 110, so a pixel exactly at the threshold counts as
        // foreground.
        sc.binary = sc.gray >= sc.thresh;
        sc.critical = data.criticalImage.image;
        sc.mapper = std::make_unique<TruthMapper>(sc.board.refToOnline);
        sc.onlineValid = cv::Rect2f(0, 0, sc.gray.cols, sc.gray.rows);
        sc.refValid = cv::Rect2f(0, 0, data.referenceImage.image.cols, data.referenceImage.image.rows);
        return sc;
    }();
    return s;
}

// OpenMP and OpenCV keep separate thread settings; setting only one would leave the other's loops
// at their old count.
void setThreads(int n) {
    omp_set_num_threads(n);
    cv::setNumThreads(n);
}

// Joins the raw bytes in window order, so a window that lands in the wrong slot shows up as well
// as a changed value. It covers the placement and the reference contours with their keys, not the
// other members of the window.
std::string digest(const std::vector<OnlineWinInfo>& windows) {
    std::string d;
    for (const OnlineWinInfo& w : windows) {
        d.append(reinterpret_cast<const char*>(&w.trans), sizeof(w.trans));
        for (const CEL& c : w.refCels) {
            for (const CELPoint& p : c.points) d.append(reinterpret_cast<const char*>(&p), sizeof(p));
            for (const CELIndex& k : c.keys) d.append(reinterpret_cast<const char*>(&k), sizeof(k));
        }
    }
    return d;
}

// An empty contour still adds its id, and a set without contours still adds its value byte.
std::string digest(const std::vector<ContourSet>& sets) {
    std::string d;
    for (const ContourSet& s : sets) {
        d.push_back(s.value ? 1 : 0);
        for (const ContourItem& item : s.contours) {
            d.append(reinterpret_cast<const char*>(&item.id), sizeof(item.id));
            d.append(reinterpret_cast<const char*>(item.points.data()), item.points.size() * sizeof(cv::Point2f));
        }
    }
    return d;
}

// Takes one byte per pixel in a single run, so the matrix must be 8-bit, single-channel and
// continuous.
std::string digest(const cv::Mat& m) { return std::string(reinterpret_cast<const char*>(m.data), m.total()); }

std::vector<OnlineWinInfo> generateWindows() {
    const Scene& s = scene();
    std::vector<OnlineWinInfo> out;
    OnlineWinInfoGenerator(OnlineWinInfoGenerator::Params()).generate(s.windows, *s.mapper, s.onlineValid,
                                                                       s.refValid, 0.0f, out);
    return out;
}

std::string runGenerate() { return digest(generateWindows()); }

std::string runContourize() {
    // Made once, by the first call. In sideBySide that call is the baseline, which already runs at
    // one thread, so the setting made here does not disturb it.
    static const std::vector<OnlineWinInfo> windows = [] {
        setThreads(1);
        return generateWindows();
    }();
    const Scene& s = scene();
    const Contourization c{Contourization::Params()};
    // One slot per window, allocated before the loop: each iteration writes only its own slot, and
    // the order of the result does not depend on the schedule.
    std::vector<ContourSet> sets(windows.size());
    const int n = static_cast<int>(windows.size());
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        // An invalid window leaves its default set in place, so later windows keep their positions
        // in the digest.
        if (windows[k].trans.valid) c.contourize(windows[k].trans, s.gray, s.binary, s.thresh, s.critical, sets[k]);
    }
    return digest(sets);
}

std::string runSmooth() {
    const Scene& s = scene();
    Smoothing smoothing{Smoothing::Params()};
    // The pieces are prepared anew in each run, before smooth is called, so preparation is part of
    // the measured step.
    smoothing.preparePieces(s.board.learnSet.impl->board.thresholdRecords, s.mapper.get(),
                            cv::Rect(cv::Point(0, 0), s.gray.size()));
    cv::Mat map;
    // With an empty size OpenCV derives the kernel from the sigma: for 8-bit data and sigma 4 it
    // is 25 x 25. The blur writes to a new matrix, which leaves the shared gray image intact when
    // map is smoothed in place.
    cv::GaussianBlur(s.gray, map, cv::Size(0, 0), 4.0);
    smoothing.smooth(&map, &map, 2);
    return digest(map);
}

// The step is a template argument, so each one becomes a separate plain function that BENCHMARK
// can register.
template <std::string (*Run)()>
void sideBySide(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    // Builds the scene before the clock starts; otherwise the first baseline run would include it.
    scene();
    double base = 0;
    double threaded = 0;
    bool identical = true;
    for (auto _ : state) {
        setThreads(1);
        auto t0 = std::chrono::steady_clock::now();
        const std::string a = Run();
        auto t1 = std::chrono::steady_clock::now();
        setThreads(threads);
        const std::string b = Run();
        auto t2 = std::chrono::steady_clock::now();
        base += std::chrono::duration<double>(t1 - t0).count();
        threaded += std::chrono::duration<double>(t2 - t1).count();
        // One mismatch keeps this false for the rest of the run. The comparison lies outside both
        // timed spans.
        identical = identical && a == b;
        // Reports the threaded run alone; the baseline appears only in the ratio. A base of 8 s
        // against 2 s threaded gives a ratio of 4, so higher is better.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio"] = threaded > 0 ? base / threaded : 0;
    state.counters["identical"] = identical ? 1 : 0;
    // Marks the run as failed, so a result that depends on the thread count is not reported as an
    // ordinary timing.
    if (!identical) state.SkipWithError("results differ between 1 and n threads");
}

}  // namespace

// The run with argument 1 compares two one-thread runs: its ratio shows the timing noise, and its
// identical flag shows whether the step repeats itself at all.
BENCHMARK(sideBySide<runGenerate>)->Name("generate")->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sideBySide<runContourize>)->Name("contourize")->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sideBySide<runSmooth>)->Name("smooth")->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
