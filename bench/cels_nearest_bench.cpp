// CELs::nearest against a plain scan of every vertex, on a window-sized set
// of contours (28 contours, about 3500 vertices at 1.5-pixel spacing). Both
// answer the same fixed queries; the scan accepts exactly the vertices the
// search accepts, so their answers must agree ("mismatches" counts those
// that do not). The counter "scan/search" is the scan time divided by the
// search time (above 1: the search is faster). range(0): maxDist.
#include "foundation/contour/CELs.h"
#include "foundation/geometry/LineGeometry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Contours = CELs<ClassPageThreadPool>;

// A contour shaped like a conductor outline: a closed wobbly loop, or an
// open arc cut at the window border, resampled to the normal spacing.
CEL outline(std::mt19937& rng, bool closed) {
    std::uniform_real_distribution<float> centre(30.0f, 226.0f);
    std::uniform_real_distribution<float> radius(10.0f, 60.0f);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    const cv::Point2f c(centre(rng), centre(rng));
    const float r = radius(rng), ph = phase(rng), span = closed ? 6.2831853f : 4.0f;
    CEL cel;
    const int samples = 400;
    for (int i = 0; i <= samples; ++i) {
        const float a = span * i / samples;
        const float rr = r * (1.0f + 0.15f * std::sin(5.0f * a + ph));
        cel.points.push_back(CELPoint(c + cv::Point2f(rr * std::cos(a), rr * std::sin(a))));
    }
    if (closed) cel.points.back() = cel.points.front();
    cel.normalize();
    cel.calcDirections();
    cel.calcLength();
    return cel;
}

Contours windowSet() {
    std::mt19937 rng(17);
    Contours set;
    for (int k = 0; k < 28; ++k) set.add(outline(rng, k % 3 != 0));
    return set;
}

std::vector<CELPoint> queries() {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> coord(0.0f, 256.0f);
    std::vector<CELPoint> qs;
    for (int k = 0; k < 256; ++k) qs.push_back(CELPoint(cv::Point2f(coord(rng), coord(rng))));
    return qs;
}

// The nearest position on one contour by looking at every vertex.
CELIndex scanContour(const CEL& c, const CELPoint& q, float maxDist) {
    float best = FLT_MAX;
    CELIndex m(-1, 0.0f);
    for (size_t i = 0; i < c.points.size(); ++i) {
        const float d = pointNorm(c.points[i].pos - q.pos);
        if (d <= maxDist + c.maxSegment && best > d) {
            best = d;
            m = CELIndex(static_cast<int>(i), 0.0f);
        }
    }
    if (!m.isValid()) return CELIndex(-1, -1.0f);
    const cv::Point2f mp = c.points[m.index].pos;
    CELIndex a = m, b = m;
    float distA = best, distB = best;
    const CELIndex pre = c.previous(m), nx = c.next(m);
    cv::Point2f foot;
    if (pre.isValid() && c.at(pre).pos != mp) {
        distA = pointSegmentDistance(c.at(pre).pos, mp, q.pos, foot);
        a = CELIndex(pre.index, pointNorm(foot - c.at(pre).pos) / pointNorm(mp - c.at(pre).pos));
    }
    if (nx.isValid() && c.at(nx).pos != mp) {
        distB = pointSegmentDistance(mp, c.at(nx).pos, q.pos, foot);
        b = CELIndex(m.index == static_cast<int>(c.points.size()) - 1 ? 0 : m.index,
                     pointNorm(foot - mp) / pointNorm(c.at(nx).pos - mp));
    }
    return distB > distA ? a : b;
}

CELsIndex scanSet(const Contours& set, const CELPoint& q, float maxDist) {
    CELsIndex best;
    double bestDist = DBL_MAX;
    for (const CEL& c : set) {
        const CELIndex r = scanContour(c, q, maxDist);
        if (!r.isValid()) continue;
        const double d = pointNorm(q.pos - c.at(r).pos);
        if (bestDist > d) {
            bestDist = d;
            best = CELsIndex(c.id, r);
        }
    }
    return best;
}

template <class F>
double timeAll(const std::vector<CELPoint>& qs, std::vector<CELsIndex>& out, F f) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < qs.size(); ++i) out[i] = f(qs[i]);
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void NearestVsScan(benchmark::State& state) {
    const Contours set = windowSet();
    const std::vector<CELPoint> qs = queries();
    const float maxDist = static_cast<float>(state.range(0));
    std::vector<CELsIndex> fast(qs.size()), slow(qs.size());
    double searchNs = 0, scanNs = 0;
    for (auto _ : state) {
        searchNs += timeAll(qs, fast, [&](const CELPoint& q) { return set.nearest(q, -1.0f, maxDist, -1.0f); });
        scanNs += timeAll(qs, slow, [&](const CELPoint& q) { return scanSet(set, q, maxDist); });
    }
    int mismatches = 0, found = 0;
    for (size_t i = 0; i < qs.size(); ++i) {
        if (fast[i].isValid()) ++found;
        if (fast[i].isValid() != slow[i].isValid() ||
            (fast[i].isValid() && pointNorm(set.at(fast[i]).pos - set.at(slow[i]).pos) > 1e-4f)) {
            ++mismatches;
        }
    }
    size_t vertices = 0;
    for (const CEL& c : set) vertices += c.points.size();
    if (mismatches > 0) state.SkipWithError("the search and the scan disagree");
    state.counters["scan/search"] = searchNs > 0 ? scanNs / searchNs : 0;
    state.counters["mismatches"] = mismatches;
    state.counters["found"] = found;
    state.counters["vertices"] = static_cast<double>(vertices);
}

}  // namespace

BENCHMARK(NearestVsScan)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
