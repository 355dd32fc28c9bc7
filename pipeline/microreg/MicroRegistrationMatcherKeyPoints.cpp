/*
 * Turns contours into small sets of key points. For translation, reference points are grouped
 * under sixteen directions, a few of each group are paired with their nearest online points, and
 * each pair is reduced to its displacement across the group direction. Separately, a contour set
 * can be thinned to one point per combination of position block and direction bin.
 */
#include "pipeline/microreg/MicroRegistrationMatcher.h"

#include <cmath>

namespace {

// Unit directions k * 22.5 degrees clockwise from (0, -1), y pointing down.
const cv::Point2f kGroupDirections[16] = {
    {0.f, -1.f},           {0.38268343f, -0.9238795f}, {0.707107f, -0.707107f},  {0.9238795f, -0.38268343f},
    {1.f, 0.f},            {0.9238795f, 0.38268343f},  {0.707107f, 0.707107f},   {0.38268343f, 0.9238795f},
    {0.f, 1.f},            {-0.38268343f, 0.9238795f}, {-0.707107f, 0.707107f},  {-0.9238795f, 0.38268343f},
    {-1.f, 0.f},           {-0.9238795f, -0.38268343f}, {-0.707107f, -0.707107f}, {-0.38268343f, -0.9238795f}};

constexpr int kGroupPairs = 10;
constexpr int kBlocks = 5;
constexpr int kAngleBins = 24;
constexpr float kBlockArea = 256.f;

int blockOf(float v) {
    // Blocks are 51.2 wide. A value of 100 gives 1.45 and so block 1; values outside 0 to 256 fall
    // into the border blocks, which keeps the index into the bins in range.
    const int b = static_cast<int>(std::roundf(v * kBlocks / kBlockArea - 0.5f));
    return b < 0 ? 0 : (b >= kBlocks ? kBlocks - 1 : b);
}

int angleBinOf(const cv::Point2f& dir) {
    const float theta = atan2f(dir.y, dir.x);
    // Bins are centred on multiples of 15 degrees. Angle 0 lands in bin 12, while pi scales to 24
    // and wraps to bin 0, the same bin as -pi.
    const double scaled = (theta / (2.0 * CV_PI) + 0.5) * kAngleBins;
    const int bin = static_cast<int>(std::round(scaled));
    return ((bin % kAngleBins) + kAngleBins) % kAngleBins;
}

}  // namespace

std::vector<KeyPointList> MicroRegistrationMatcher::groupByDirection(const Contours& reference) const {
    std::vector<KeyPointList> lists(16);
    for (int k = 0; k < 16; ++k) lists[k].dir = kGroupDirections[k];
    for (const CEL& c : reference) {
        for (const CELPoint& p : c.points) {
            for (KeyPointList& list : lists) {
                // The lists are tested independently, so one point may enter several neighbouring
                // lists or none, depending on minDirCos.
                if (list.dir.dot(p.dir) > params.minDirCos) list.points.push_back(p);
            }
        }
    }
    return lists;
}

std::vector<KeyPointPairs> MicroRegistrationMatcher::pairKeyPoints(const std::vector<KeyPointList>& lists,
                                                                   const Contours& online) const {
    std::vector<KeyPointPairs> out(lists.size());
    for (size_t g = 0; g < lists.size(); ++g) {
        const KeyPointList& list = lists[g];
        KeyPointPairs& pairs = out[g];
        pairs.dir = list.dir;
        const cv::Point2f normal(-list.dir.y, list.dir.x);
        const int n = static_cast<int>(list.points.size());
        // Levels of 1, 2, 4, ... samples at the middles of equal parts.
        for (int cap = 1; n >= cap; cap *= 2) {
            const float step = static_cast<float>(n) / cap / 2;
            for (int i = 0; i < cap; ++i) {
                // With n = 8 the levels take index 4, then 2 and 6, then 1, 3, 5 and 7, so an
                // early stop still leaves samples spread over the list. Because cap never exceeds
                // n, step is at least 0.5 and the index stays at or below n - 1.
                const int idx = static_cast<int>(std::roundf(step * (2 * i + 1) - 0.5f));
                const CELPoint& q = list.points[idx];
                const CELsIndex s = online.nearest(q, -1.0f, params.maxDist, params.maxAngle);
                if (!s.isValid()) continue;
                const CELPoint o = online.at(s);
                pairs.refPoints.push_back(q.pos);
                pairs.onlinePoints.push_back(o.pos);
                // Only the component across the direction is kept, since sliding along a straight
                // contour does not show in the nearest point.
                pairs.offsets.push_back((o.pos - q.pos).dot(normal));
                // This break leaves only the current level; the same test after the loop ends the
                // levels. Samples without a partner do not count towards the limit.
                if (pairs.refPoints.size() >= kGroupPairs) break;
            }
            if (pairs.refPoints.size() >= kGroupPairs) break;
        }
        // A short online contour answers several samples with one point; it counts once.
        KeyPointPairs kept;
        kept.dir = pairs.dir;
        for (size_t i = 0; i < pairs.onlinePoints.size(); ++i) {
            bool seen = false;
            for (size_t j = 0; j < kept.onlinePoints.size() && !seen; ++j) {
                // Exact equality is enough to find the same answer given twice. The first pair
                // survives, which comes from the coarsest level. The limit of ten was applied
                // before this, so a group can end up with fewer.
                seen = kept.onlinePoints[j].x == pairs.onlinePoints[i].x &&
                       kept.onlinePoints[j].y == pairs.onlinePoints[i].y;
            }
            if (seen) continue;
            kept.refPoints.push_back(pairs.refPoints[i]);
            kept.onlinePoints.push_back(pairs.onlinePoints[i]);
            kept.offsets.push_back(pairs.offsets[i]);
        }
        pairs = std::move(kept);
    }
    return out;
}

void MicroRegistrationMatcher::blockKeyPoints(const Contours& contours, PoolVector<CELPoint>& out) const {
    out.clear();
    std::vector<PoolVector<CELPoint>> classed(kBlocks * kBlocks * kAngleBins);
    for (const CEL& c : contours) {
        for (const CELPoint& p : c.points) {
            const int block = blockOf(p.pos.y) * kBlocks + blockOf(p.pos.x);
            classed[block * kAngleBins + angleBinOf(p.dir)].push_back(p);
        }
    }
    for (const PoolVector<CELPoint>& bin : classed) {
        // The middle entry in contour order stands for its bin. Empty bins add nothing, so the
        // output holds at most 600 points, ordered by block row, block column and direction.
        if (!bin.empty()) out.push_back(bin[bin.size() / 2]);
    }
}
