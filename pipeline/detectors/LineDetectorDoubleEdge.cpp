/*
 * Measures a conductor between two opposite edges and reports wrong width, protrusions and nicks.
 * The contours are cut into groups, each with its own fitted pair of parallel lines. Per group the
 * width is checked first; then points are paired across the conductor, their signed distances are
 * thresholded for each edge alone and for both together, and the flagged runs become records. The
 * item must come with its info and two online contours.
 */
#include "pipeline/detectors/LineDetector.h"

#include "foundation/models/DoubleLineModel.h"
#include "foundation/image/ProfileRuns.h"
#include "pipeline/detectors/SelectGroup.h"
#include "platform/offlinedata/LearnWindow.h"
#include "platform/zfilelog/ZFilelog.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

// Copies the half-open range [from, to); when from is at or past to, the list is empty. The caller
// keeps the bounds inside the contour.
std::vector<cv::Point2f> positions(const CEL& cel, int from, int to) {
    std::vector<cv::Point2f> out;
    for (int i = from; i < to; ++i) out.push_back(cel.points[static_cast<size_t>(i)].pos);
    return out;
}

// Rounds up for a not negative and b positive: 250 over 100 gives 3.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// Within 22.5 degrees (strictly) of a diagonal: a stair-stepped edge there
// reads up to a pixel wider.
bool nearDiagonal(float angle) {
    // An angle of 30 is 15 away from 45 and counts; 70 is 25 away from 45 and 65 from 135, so it
    // does not.
    for (float diagonal : {45.f, 135.f, 225.f, 315.f})
        if (std::abs(angle - diagonal) < 22.5f) return true;
    return false;
}

// Deviations of one side (protrusion or nick) of both edges, with their flags.
struct SideLists {
    PoolVector<float> diffs0, diffs1, both;
    PoolVector<uchar> flags0, flags1, flagsBoth;

    void resize(size_t n) {
        diffs0.resize(n);
        diffs1.resize(n);
        both.resize(n);
    }
    // A both-sided deviation counts only where each edge gives at least a
    // third of the threshold; it then flags both edges and lifts their depths.
    void threshold(float thr) {
        // All three flag lists come from the raw deviations. Depths are lifted only afterwards, so
        // a lifted value cannot start or extend a run.
        hysteresisThreshold(diffs0, thr, thr / 2.f, flags0);
        hysteresisThreshold(diffs1, thr, thr / 2.f, flags1);
        hysteresisThreshold(both, thr, thr / 2.f, flagsBoth);
        for (size_t m = 0; m < both.size(); ++m) {
            // With a threshold of 3, deviations of 1.6 and 1.6 sum to 3.2 and flag both edges with
            // depth 3.2. Deviations of 2.9 and 0.5 sum to 3.4 but are cleared, because 0.5 is
            // below 1.
            if (thr / 3.f > diffs0[m] || thr / 3.f > diffs1[m]) flagsBoth[m] = 0;
            if (flagsBoth[m] == 0) continue;
            flags0[m] = 1;
            flags1[m] = 1;
            diffs0[m] = std::max(diffs0[m], both[m]);
            diffs1[m] = std::max(diffs1[m], both[m]);
        }
    }
};

}  // namespace

void LineDetector::doubleEdgeLineDetect(FeatureItem& item, FeatureDefects& defects, int mode) const {
    const LearnFeature& info = *item.info;
    if (info.linePoints.size() < 4) {
        std::cout << "LineDetector line point number error: " << info.linePoints.size() << std::endl;
        return;
    }
    cv::Point2f p0 = info.linePoints[0], p1 = info.linePoints[1];
    const cv::Point2f p2 = info.linePoints[2], p3 = info.linePoints[3];
    // The longer edge gives the direction. The edges run opposite ways, so the second is taken
    // from p3 to p2 to keep the sense of the first.
    if (cv::norm(p2 - p3) > cv::norm(p0 - p1)) {
        p0 = p3;
        p1 = p2;
    }
    // In degrees, pointing from p1 to p0.
    const float angle = cv::fastAtan2(p0.y - p1.y, p0.x - p1.x);

    const float refWidth = info.nominalWidth - switch_.offset;
    const SizeRangeRow6 nickRow = selectGroup(params_.nick_group, refWidth);
    const SizeRangeRow6 protRow = selectGroup(params_.prot_group, refWidth);
    const SizeRangeRow3 minRow = selectGroup(params_.min_size_group, refWidth);
    const SizeRangeRow3 maxRow = selectGroup(params_.max_size_group, refWidth);
    // The larger tolerance wins: at width 20 a ratio of 0.1 allows 2, so a minShrink of 3 puts the
    // lower limit at 17; a ratio of 0.2 allows 4 and puts it at 16.
    const float minWidth = refWidth - std::max(refWidth * minRow.ratio, params_.minShrink);
    const float maxWidth = refWidth + refWidth * maxRow.ratio;
    // Here the smaller value wins: width 20, ratio 0.2 and limit 3 give 3, not 4.
    const float nickThr = std::min(refWidth * nickRow.ratio, nickRow.limit);
    const float protThr = std::min(refWidth * protRow.ratio, protRow.limit);

    const CEL& cel0 = item.onlineCels[0];
    const CEL& cel1 = item.onlineCels[1];
    const int count0 = static_cast<int>(cel0.points.size());
    const int count1 = static_cast<int>(cel1.points.size());
    const int groups = ceilDiv(count0, 100);
    // An empty first edge gives no groups, and the next two lines would divide by zero.
    if (groups == 0) return;
    // With 250 and 200 points there are 3 groups, with steps of 84 and 67. Group 1 then covers
    // points 82 to 169 of edge 0: two extra on each side, clamped at the contour's ends.
    const int len0 = ceilDiv(count0, groups);
    const int len1 = ceilDiv(count1, groups);
    LineMeasure& measure = item.work.lineMeasure;

    for (int i = 0; i < groups; ++i) {
        // The edges run opposite ways, so group i of edge 1 is counted from its
        // other end; its points keep their order (reversed, nick and
        // protrusion would swap on that edge).
        const int k = groups - 1 - i;
        const std::vector<cv::Point2f> points0 =
            positions(cel0, std::max(i * len0 - 2, 0), std::min(i * len0 + len0 + 2, count0));
        const std::vector<cv::Point2f> points1 =
            positions(cel1, std::max(k * len1 - 2, 0), std::min(k * len1 + len1 + 2, count1));
        // Rounding up can leave a group of a short second edge with few points or none. Only that
        // group is skipped; the others are still measured.
        if (points0.size() < 2 || points1.size() < 2) {
            std::ostringstream msg;
            msg << "Error: points_0.size: " << points0.size() << " < 2 || points_1.size: " << points1.size()
                << " < 2";
            ZFilelog::put("doubleEdgeLineDetect", msg.str());
            continue;
        }

        DoubleLineModel model;
        model.fit(points0, points1, angle);
        const float w = model.width();
        // Each group overwrites width and angle, so the last fitted group's values remain, while
        // the edge ends below accumulate.
        measure.width = w;
        measure.angle = angle;

        if (mode == 1) {
            std::vector<cv::Point2f> both(points0);
            both.insert(both.end(), points1.begin(), points1.end());
            // With a maxWidth of 24, a near-diagonal width of 25 still passes.
            const bool tolerated = nearDiagonal(angle) && maxWidth >= w - 1.f;
            const auto sizeDefect = [&](int code) {
                LineDefect d;
                d.type = code;
                d.points = both;
                d.refWidth = refWidth;
                d.lineWidth = w;
                d.mode = mode;
                defects.lineDefects.push_back(d);
            };
            if (w > maxWidth && !tolerated) sizeDefect(defect::kLineTooWide);
            if (minWidth > w) sizeDefect(defect::kLineTooNarrow);
        }

        PoolVector<cv::Point2f> pairs0, pairs1;
        model.pairPoints(pairs0, pairs1);
        const std::vector<cv::Point2f> edge0(pairs0.begin(), pairs0.end());
        const std::vector<cv::Point2f> edge1(pairs1.begin(), pairs1.end());
        if (edge0.size() > 1) {
            measure.edge0.push_back(model.foot0(edge0.front()));
            measure.edge0.push_back(model.foot0(edge0.back()));
            measure.edge1.push_back(model.foot1(edge1.front()));
            measure.edge1.push_back(model.foot1(edge1.back()));
        }

        SideLists prot, nick;
        prot.resize(edge0.size());
        nick.resize(edge0.size());
        // Pairs share an index, so edge1 has to be as long as edge0. Protrusions are positive; the
        // nick lists hold negated values so that one threshold routine serves both sides.
        for (size_t m = 0; m < edge0.size(); ++m) {
            const float diff0 = model.signedDistance0(edge0[m]);
            const float diff1 = model.signedDistance1(edge1[m]);
            prot.diffs0[m] = diff0;
            nick.diffs0[m] = -diff0;
            prot.diffs1[m] = diff1;
            nick.diffs1[m] = -diff1;
            prot.both[m] = diff0 + diff1;
            nick.both[m] = -diff0 - diff1;
        }
        prot.threshold(protThr);
        nick.threshold(nickThr);

        const FootOf foot0 = [&model](const cv::Point2f& p) { return model.foot0(p); };
        const FootOf foot1 = [&model](const cv::Point2f& p) { return model.foot1(p); };
        const auto output = [&](const std::vector<LineDefectModel>& models, const std::vector<cv::Point2f>& pts,
                                int code) {
            for (const LineDefectModel& m : models) output_defect(m, pts, code, refWidth, w, mode, defects, measure);
        };
        // Must follow the threshold calls, since the depths are taken from the lifted deviations.
        output(modelsOf(prot.flags0, prot.diffs0, edge0, foot0), edge0, defect::kLineProtrusion);
        output(modelsOf(prot.flags1, prot.diffs1, edge1, foot1), edge1, defect::kLineProtrusion);
        output(modelsOf(nick.flags0, nick.diffs0, edge0, foot0), edge0, defect::kLineNick);
        output(modelsOf(nick.flags1, nick.diffs1, edge1, foot1), edge1, defect::kLineNick);
    }
}
