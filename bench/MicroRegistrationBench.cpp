// Micro registration: the fixed-schedule affine descent on 600 constraints
// against a closed-form least-squares solve of the same constraints ("ratio"
// is the descent's time over the solve's), and the window matcher on a
// generated board of about 2000 windows at 1, 4 and 8 threads ("ratio" is
// the time at N threads over the time at one thread, run side by side).
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "pipeline/microreg/WindowMatcher.h"
#include "tools/board/BoardModel.h"
#include "tools/board/ContourSampler.h"
#include "tools/board/LocalWarp.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// The fixed seed gives each benchmark the same 600 constraints, and they fit one known affine up
// to float rounding, so both solvers face a problem with a near-zero residual.
PoolVector<LineConstraint> constraints600() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f), a(0.f, 6.2831853f);
    const cv::Matx23f truth(1.002f, -0.004f, 0.006f, 0.003f, 0.998f, -0.004f);
    PoolVector<LineConstraint> out;
    for (int i = 0; i < 600; ++i) {
        const cv::Point2f p(u(rng), u(rng));
        const float t = a(rng);
        const cv::Point2f n(std::cos(t), std::sin(t));
        const cv::Point2f moved(truth(0, 0) * p.x + truth(0, 1) * p.y + truth(0, 2),
                                truth(1, 0) * p.x + truth(1, 1) * p.y + truth(1, 2));
        // The offset is the displacement measured along the normal only. For p = (0.5, 0.5) and
        // normal (1, 0), moved.x is 0.501 - 0.002 + 0.006 = 0.505, so the offset is 0.005.
        out.push_back({p, n, n.dot(moved - p)});
    }
    return out;
}

// Starts from the identity; the second call continues from the model that the first one left in m,
// so their order matters.
MicroRegistrationMatcher::AffineModel descend(const PoolVector<LineConstraint>& c) {
    MicroRegistrationMatcher::AffineModel m(1.f, 0.f, 0.f, 1.f, 0.f, 0.f);
    MicroRegistrationMatcher::descendAffine(c, m, 600, 0.3f);
    MicroRegistrationMatcher::descendAffine(c, m, 400, 0.03f);
    return m;
}

// The same least-squares problem through its 6 x 6 normal equations.
cv::Vec6d leastSquares(const PoolVector<LineConstraint>& c) {
    cv::Matx66d ata = cv::Matx66d::zeros();
    cv::Vec6d atb = cv::Vec6d::all(0);
    for (const LineConstraint& k : c) {
        const double x = k.point.x, y = k.point.y, nx = k.normal.x, ny = k.normal.y;
        // The unknowns are the four matrix entries row by row, then the translation. The row holds
        // the factors of each in n.dot(A * p + t).
        const cv::Vec6d row(nx * x, nx * y, ny * x, ny * y, nx, ny);
        // The offset is relative to the unmoved point, so n.dot(p) is added back to solve for the
        // full matrix and not for its difference from the identity. With offset 0.005, p.x = 0.5
        // and normal (1, 0) this gives 0.505.
        const double rhs = k.offset + nx * x + ny * y;
        ata += row * row.t();
        atb += rhs * row;
    }
    cv::Vec6d out;
    // Cholesky needs a symmetric positive definite matrix. The sum of outer products is symmetric,
    // and 600 spread points with varied normals give it full rank.
    cv::solve(ata, atb, out, cv::DECOMP_CHOLESKY);
    return out;
}

void BM_AffineDescent600(benchmark::State& state) {
    const PoolVector<LineConstraint> c = constraints600();
    for (auto _ : state) benchmark::DoNotOptimize(descend(c));
}
BENCHMARK(BM_AffineDescent600)->Unit(benchmark::kMicrosecond);

// Both solvers run in each iteration, so a change in machine load falls on both sides of the
// ratio. The reported iteration time is the sum of the two.
void BM_AffineDescentOverLeastSquares600(benchmark::State& state) {
    const PoolVector<LineConstraint> c = constraints600();
    double descentSeconds = 0, solveSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(descend(c));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(leastSquares(c));
        const auto t2 = Clock::now();
        descentSeconds += std::chrono::duration<double>(t1 - t0).count();
        solveSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    state.counters["ratio"] = solveSeconds > 0 ? descentSeconds / solveSeconds : 0.0;
}
BENCHMARK(BM_AffineDescentOverLeastSquares600)->UseManualTime()->Unit(benchmark::kMicrosecond);

// About 2000 windows of a generated layout, placed by an affine bent by a
// local warp; the mapper holds the registration rings off by up to 0.8 px.
struct Board {
    std::vector<OnlineWinInfo> windows;
    std::vector<PairedTarget> rings;
};

// Built on the first call and then shared read-only. The options ask for 4 units of 23 x 22, which
// is 2024 cells.
const Board& board2000() {
    static const Board b = [] {
        board::BoardOptions o;
        o.units = 4;
        o.unitColumns = 23;
        o.unitRows = 22;
        const board::BoardModel model = board::layoutBoard(o);
        const board::LocalWarp warp(1.5, model.size, 9);
        const cv::Matx23d placement(std::cos(0.003), -std::sin(0.003), 40, std::sin(0.003), std::cos(0.003), 30);
        // Maps a reference point to its true online position: a 0.003 radian turn, a translation
        // by (40, 30), then the warp taken at the reference point. Before the warp, (1000, 0)
        // lands near (1040, 33).
        const auto truth = [&](cv::Point2d p) {
            return cv::Point2d(placement(0, 0) * p.x + placement(0, 1) * p.y + placement(0, 2),
                               placement(1, 0) * p.x + placement(1, 1) * p.y + placement(1, 2)) +
                   warp.displacement(p);
        };
        Board out;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> error(-0.8, 0.8);
        for (size_t i = 0; i < model.registrationCenters.size(); ++i) {
            const cv::Point2d c = model.registrationCenters[i];
            // The error goes on the online side only; the reference centre stays exact. A mapper
            // built from these rings is therefore slightly off the truth.
            out.rings.emplace_back(static_cast<int>(i), cv::Point2f(truth(c) + cv::Point2d(error(rng), error(rng))),
                                   cv::Point2f(c));
        }
        RegistrationMapper mapper{RegistrationMapper::Params()};
        mapper.addTargets(out.rings);
        // Sized before the parallel loop, so each iteration fills its own element and the vector
        // never reallocates under the threads.
        out.windows.resize(model.windows.size());
#pragma omp parallel for schedule(static)
        for (int i = 0; i < static_cast<int>(model.windows.size()); ++i) {
            const board::WindowModel& wm = model.windows[i];
            OnlineWinInfo& w = out.windows[i];
            w.trans.id = i;
            // The window is placed through the mapper, while its contours below go through truth.
            // The gap between the two is what the matcher has to work on.
            w.trans.setRefRect(cv::Rect2f(wm.rect), mapper);
            w.trans.valid = true;
            RefCELs ref;
            const cv::Point2d origin(wm.rect.x, wm.rect.y);
            int piece = 0;
            for (const board::Motif& m : wm.motifs) {
                for (const board::MotifContour& mc : m.contours) {
                    std::vector<cv::Point2f> keys;
                    RefCEL c = board::sampleContour(mc.outline, mc.keys, origin, keys);
                    // The id equals the contour's index in ref.cels, because it is taken before
                    // the push.
                    c.id = static_cast<int>(ref.cels.size());
                    ref.cels.push_back(c);
                    ContourItem item;
                    // Contours of one motif share this number, which advances per motif and not
                    // per contour.
                    item.id = piece;
                    for (const cv::Point2d& p : mc.outline.dense(1.0)) item.points.push_back(cv::Point2f(truth(p)));
                    // Repeats the first point to close the contour. The outline must yield at
                    // least one point, since front() on an empty vector is undefined.
                    item.points.push_back(item.points.front());
                    w.onlineContours.contours.push_back(item);
                }
                ++piece;
            }
            ref.count = static_cast<int>(ref.cels.size());
            w.refCels = ref;
            // Comes last because it takes the whole window, with its placement, reference and
            // online contours already filled in.
            WindowMatcher::rebuildOnlineCels(w);
        }
        return out;
    }();
    return b;
}

// Matches a private copy of the windows, so each run starts from the same state and the shared
// board stays untouched. The copy, the mapper and a first-call board build all precede the clock;
// constructing the matcher is timed.
double matchSeconds(int threads) {
    const Board& b = board2000();
    std::vector<OnlineWinInfo> windows = b.windows;
    RegistrationMapper mapper{RegistrationMapper::Params()};
    mapper.addTargets(b.rings);
    omp_set_num_threads(threads);
    const auto t0 = Clock::now();
    WindowMatcher matcher;
    matcher.match(windows, mapper);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_WindowMatcher2000(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    // matchSeconds changes the process-wide OpenMP setting, so it is kept here and put back after
    // the loop for later benchmarks.
    const int saved = omp_get_max_threads();
    double oneSeconds = 0, nSeconds = 0;
    for (auto _ : state) {
        const double one = matchSeconds(1);
        const double n = matchSeconds(threads);
        oneSeconds += one;
        nSeconds += n;
        // Only the N-thread run counts as iteration time; the one-thread run enters the ratio
        // alone. With N = 1 the ratio compares two equal runs and shows the measurement noise.
        state.SetIterationTime(n);
    }
    omp_set_num_threads(saved);
    state.counters["windows"] = static_cast<double>(board2000().windows.size());
    state.counters["ratio"] = oneSeconds > 0 ? nSeconds / oneSeconds : 0.0;
}
BENCHMARK(BM_WindowMatcher2000)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
