/*
 * Estimates the translation that brings online contours onto the reference, with a confidence
 * score. The paired key points of each direction group are condensed into one mean displacement
 * along the group's normal, weighted by how well the pairs agree. Groups with perpendicular
 * normals are then intersected to give both components; without such a pair, a weighted mean is
 * used at half the score.
 */
#include "foundation/geometry/LineGeometry.h"
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "pipeline/visualization/Visualization.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kUsedWeight = 0.3f;       // every group above it takes part
constexpr float kHalvingWeight = -5.0f;   // a group this bad halves the score
constexpr double kMinCross = 0.95;        // normals this close to perpendicular are intersected
constexpr float kShowScale = 16.f;

}  // namespace

float MicroRegistrationMatcher::estimateOffset(const Contours& online, const Contours& reference,
                                               cv::Point2f& offset, bool show) const {
    const std::vector<KeyPointList> lists = groupByDirection(reference);
    const std::vector<KeyPointPairs> pairs = pairKeyPoints(lists, online);
    if (show) {
        std::vector<cv::Point2f> refPoints, onlinePoints;
        for (const KeyPointPairs& p : pairs) {
            refPoints.insert(refPoints.end(), p.refPoints.begin(), p.refPoints.end());
            onlinePoints.insert(onlinePoints.end(), p.onlinePoints.begin(), p.onlinePoints.end());
        }
        Visualization().showMicroRegistration(reference, online, refPoints, onlinePoints, kShowScale);
        std::printf("\n");
    }
    std::vector<KeyPointOffset> offsets = directionOffsets(pairs);
    cv::Point2f t(0.f, 0.f);
    const float score = solveOffset(offsets, t);
    // The pairs measure online minus reference, so the correction for the online side is the
    // opposite: a displacement of (3, -2) yields an offset of (-3, 2).
    offset = -t;
    if (show) {
        Contours shifted = online;
        for (CEL& c : shifted) {
            for (CELPoint& p : c.points) p.pos += offset;
        }
        Visualization().showMicroRegistration(reference, shifted, {}, {}, kShowScale);
        std::printf("\n");
    }
    return score;
}

std::vector<KeyPointOffset> MicroRegistrationMatcher::directionOffsets(const std::vector<KeyPointPairs>& pairs) const {
    std::vector<KeyPointOffset> out(pairs.size());
    for (size_t g = 0; g < pairs.size(); ++g) {
        const KeyPointPairs& p = pairs[g];
        KeyPointOffset& o = out[g];
        o.normal = cv::Point2f(-p.dir.y, p.dir.x);
        const size_t m = p.offsets.size();
        if (m == 0) continue;
        float sum = 0.f;
        for (float v : p.offsets) sum += v;
        o.offset = sum / m;
        float sq = 0.f;
        for (float v : p.offsets) sq += (v - o.offset) * (v - o.offset);
        const float sd = std::sqrt(sq / m);
        // Offsets 2 and 4 have mean 3 and deviation 1, giving weight 0.8. The weight falls to 0.3
        // at a deviation of 3.5 and to -5 at 30. A single pair has no spread to judge, so it gets
        // a fixed low weight.
        o.weight = m == 1 ? 0.1f : 1.f - 0.2f * sd;
    }
    return out;
}

float MicroRegistrationMatcher::solveOffset(std::vector<KeyPointOffset>& offsets, cv::Point2f& t) const {
    // The steps below rely on descending weights: the groups used form a prefix and the front one
    // is the best. Stability keeps equal weights in direction order.
    std::stable_sort(offsets.begin(), offsets.end(),
                     [](const KeyPointOffset& a, const KeyPointOffset& b) { return a.weight > b.weight; });
    // This has to be read before the resize, which drops the bad group itself.
    const bool halve = !offsets.empty() && offsets.back().weight < kHalvingWeight;
    size_t n = 0;
    while (n < offsets.size() && offsets[n].weight > kUsedWeight) ++n;
    // The best two groups take part whenever their weights are positive.
    for (size_t j = n; n < 2 && j <= 1; ++j) {
        // Weights 0.8 and 0.1 leave the first loop with n = 1; the second group is then added
        // because 0.1 is positive. That gives a lone strong group the chance of a perpendicular
        // partner.
        if (j < offsets.size() && offsets[j].weight > 0.f) ++n;
    }
    offsets.resize(n);
    if (offsets.empty()) {
        t = cv::Point2f(0.f, 0.f);
        return 0.f;
    }

    cv::Point2d sum(0, 0);
    int crossings = 0;
    for (size_t c = 0; c < offsets.size(); ++c) {
        for (size_t k = c + 1; k < offsets.size(); ++k) {
            const cv::Point2f& nc = offsets[c].normal;
            const cv::Point2f& nk = offsets[k].normal;
            const double cross = static_cast<double>(nc.x) * nk.y - static_cast<double>(nc.y) * nk.x;
            // For unit normals the cross product is the sine of the angle between them. With
            // groups 22.5 degrees apart, 67.5 degrees gives 0.92 and is skipped, so only
            // perpendicular groups pass.
            if (std::fabs(cross) < kMinCross) continue;
            // A group fixes the displacement only along its normal, so the possible displacements
            // form a line perpendicular to it at the measured distance. Normal (1, 0) with 3 and
            // normal (0, 1) with -2 meet at (3, -2).
            const OptionalLine lc = lineThroughPointDir(nc * offsets[c].offset, cv::Point2f(nc.y, -nc.x));
            const OptionalLine lk = lineThroughPointDir(nk * offsets[k].offset, cv::Point2f(nk.y, -nk.x));
            cv::Point2f corner;
            if (intersectLines(lc, lk, corner)) {
                sum += cv::Point2d(corner);
                ++crossings;
            }
        }
    }

    float score;
    if (crossings > 0) {
        t = cv::Point2f(static_cast<float>(sum.x / crossings), static_cast<float>(sum.y / crossings));
        score = offsets.front().weight;
    } else {
        // Parallel groups only: the weighted mean displacement across them.
        cv::Point2f weighted(0.f, 0.f);
        float weights = 0.f;
        for (const KeyPointOffset& o : offsets) {
            // Multiplying by the normal makes opposite groups agree: (1, 0) with 3 and (-1, 0)
            // with -3 both contribute (3, 0).
            weighted += o.normal * (o.weight * o.offset);
            weights += o.weight;
        }
        t = weights == 0.f ? cv::Point2f(0.f, 0.f) : weighted / weights;
        // A best weight of 0.8 scores 0.4 here, which fails the first pass of WindowMatcher but
        // can succeed in the second.
        score = 0.5f * offsets.front().weight;
    }
    if (halve) score *= 0.5f;
    return score;
}
