/*
 * Measures a round pad against a fitted circle and records size errors, protrusions and nicks.
 * Contour samples each propose a centre along their normal, two passes with a shrinking reach
 * settle centre and radius, and the resulting circle is kept in the detector. The size check and
 * the contour check both measure against that stored circle, so fit has to run before them. All
 * steps add their findings to the same match record.
 */
#include "pipeline/detectors/CircleDefectDetector.h"

#include "foundation/image/ProfileRuns.h"
#include "foundation/geometry/WeightedCenter.h"
#include "pipeline/records/FeatureCodes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

float distance(cv::Point2f a, cv::Point2f b) { return static_cast<float>(cv::norm(a - b)); }

// Mean distance of every sample from c (used or not); 0 for no samples.
float meanDistanceOfAll(const std::vector<FitMate>& mates, cv::Point2f c) {
    if (mates.empty()) return 0.f;
    double sum = 0.0;
    for (const FitMate& m : mates) sum += distance(m.point, c);
    return static_cast<float>(sum / static_cast<double>(mates.size()));
}

// Appends one run of a contour as a pad defect of `code`.
void appendRun(std::vector<PadDefect>& out, MatchRecord& match, const PoolVector<CELPoint>& pts,
               const std::vector<cv::Point2f>& circlePts, const PoolVector<float>& diffs, int begin, int end,
               int code, float expectedRadius, float radius) {
    // begin and end are both inclusive indices, shared by pts, circlePts and diffs.
    PadDefect d;
    d.type = code;
    d.expectedDiameter = 2.f * expectedRadius;
    d.measuredDiameter = 2.f * radius;
    for (int k = begin; k <= end; ++k) {
        d.points.push_back(pts[k].pos);
        // The list grows across runs and across checks; nothing here clears it.
        match.mappedPoints.push_back(pts[k].pos);
        d.refPoints.push_back(circlePts[k]);
        d.depth = std::max(d.depth, diffs[k]);
        // Length is summed along the circle, not along the contour, so a ragged edge does not
        // inflate it. A one-point run adds no length.
        if (k > begin) d.length += distance(circlePts[k], circlePts[k - 1]);
    }
    std::vector<cv::Point2f> outline(d.points);
    // The circle points are appended backwards so that the outline goes out along the contour and
    // returns along the circle as a closed ring. Appended forwards, the sides would cross and the
    // area would be wrong.
    outline.insert(outline.end(), d.refPoints.rbegin(), d.refPoints.rend());
    d.area = static_cast<float>(cv::contourArea(outline));
    out.push_back(d);
}

}  // namespace

void CircleDefectDetector::makeMates(const Contours& cels, std::vector<FitMate>& out) {
    out.clear();
    for (const CEL& cel : cels) {
        const PoolVector<CELPoint>& p = cel.points;
        const int n = static_cast<int>(p.size());
        // Half the chord length in points, about a sixth of the contour, kept within 1 to 5. For n
        // = 13 the step is 2 and the samples sit at points 2, 4, 6, 8 and 10; for n = 40 the
        // rounded 7 is cut to 5. Contours of fewer than three points give no sample.
        const int step = std::clamp(static_cast<int>(std::lround((n - 1) / 6.0)), 1, 5);
        for (int k = 2 * step; k < n; k += step) {
            FitMate m;
            m.point = p[k - step].pos;
            const cv::Point2f d = p[k].pos - p[k - 2 * step].pos;
            // A zero chord gives NaN components: such a sample is never within reach.
            const cv::Point2f dir = d / static_cast<float>(cv::norm(d));
            // The chord direction turned by a quarter: (1, 0) becomes (0, -1). Which side it
            // points to depends on the contour's direction of travel; on a contour run the other
            // way the proposed centre lands about two radii from the true one.
            m.normal = cv::Point2f(dir.y, -dir.x);
            m.weight = 1.0f;
            out.push_back(m);
        }
    }
}

float CircleDefectDetector::meanRadius(const std::vector<FitMate>& mates, cv::Point2f c) {
    double sum = 0.0;
    int used = 0;
    for (const FitMate& m : mates) {
        if (!m.used) continue;
        sum += distance(m.point, c);
        ++used;
    }
    return used == 0 ? 0.f : static_cast<float>(sum / used);
}

void CircleDefectDetector::refineCenter(std::vector<FitMate>& mates, Circle& circle, float inlierRadius) {
    PoolVector<cv::Point2f> centers;
    PoolVector<float> weights;
    centers.reserve(mates.size());
    weights.reserve(mates.size());
    for (FitMate& m : mates) {
        // Where the centre would lie if this sample sat on a circle of the current radius. Samples
        // on a true arc agree on one spot, while those on a nick or protrusion scatter.
        m.candidate = m.point + circle.radius * m.normal;
        centers.push_back(m.candidate);
        weights.push_back(m.weight);
    }
    const PoolVector<uchar> selected = weightedCenter(centers, weights, circle.center, inlierRadius);
    // Rewritten for every mate, so no mark survives from an earlier pass; a mate beyond the end of
    // the mask counts as unused.
    for (size_t i = 0; i < mates.size(); ++i) mates[i].used = i < selected.size() && selected[i] != 0;
    // Has to follow the marking, as it averages over used mates only. With none used the radius
    // becomes 0, which fit tests for.
    circle.radius = meanRadius(mates, circle.center);
}

void CircleDefectDetector::fit(const Contours& cels, MatchRecord& match, cv::Point2f expectedCenter,
                               float expectedRadius) {
    std::vector<FitMate> mates;
    makeMates(cels, mates);
    Circle circle(expectedCenter, expectedRadius);
    // The first pass reaches wide to catch a shifted pad, the second narrows down using the radius
    // just measured. An expected radius of 40 gives reaches of 20 and 10; one of 12 gives 6 and
    // then the floor of 5.
    refineCenter(mates, circle, std::max(expectedRadius / 2.f, 5.0f));
    refineCenter(mates, circle, std::max(expectedRadius / 4.f, 5.0f));
    if (!mates.empty() && circle.radius != 0.f) {
        match.fitted = true;
    } else {
        // Without a fit the expected radius would turn a pad far off size into
        // one long nick or protrusion; measure its size about the expected centre.
        const float measured = meanDistanceOfAll(mates, expectedCenter);
        circle = Circle(expectedCenter, measured > 0.f ? measured : expectedRadius);
        match.fitted = false;
    }
    circle_ = circle;

    // The three arrays run parallel, one entry per sample. After a failed fit the candidates are
    // still those of the second pass, not of the fallback circle.
    match.points.resize(mates.size());
    match.mates.resize(mates.size());
    match.flags.resize(mates.size());
    for (size_t i = 0; i < mates.size(); ++i) {
        match.points[i] = mates[i].point;
        match.mates[i] = mates[i].candidate;
        match.flags[i] = mates[i].used ? 1 : 0;
    }
    match.center = circle.center;
    match.radius = circle.radius;
}

void CircleDefectDetector::checkSize(PadDefect& out, const Contours& cels, MatchRecord& match, float expectedRadius,
                                     float upperRatio, float lowerRatio, float upperLimit,
                                     float lowerLimit) const {
    // This may be the fallback radius of a failed fit, so such a pad is still judged by size. The
    // limits are compared with the radius, although the defect reports diameters. With an expected
    // radius of 20 and ratios 1.2 and 0.8, r = 25 exceeds 24 and is too large, r = 15 is under 16
    // and too small.
    const float r = circle_.radius;
    out = PadDefect();
    out.type = defect::kNone;
    out.expectedDiameter = 2.f * expectedRadius;
    out.measuredDiameter = 2.f * r;
    if (r > expectedRadius * upperRatio || r > upperLimit) out.type = defect::kPadTooLarge;
    if (r < expectedRadius * lowerRatio || r < lowerLimit) out.type = defect::kPadTooSmall;
    if (out.type == defect::kNone) return;
    for (const CEL& cel : cels) {
        std::vector<cv::Point2f> contour;
        contour.reserve(cel.points.size());
        for (const CELPoint& p : cel.points) {
            contour.push_back(p.pos);
            match.mappedPoints.push_back(p.pos);
        }
        out.contours.push_back(contour);
    }
}

void CircleDefectDetector::detectContourDefects(std::vector<PadDefect>& out, const Contours& cels,
                                                MatchRecord& match, float expectedRadius,
                                                const std::vector<int>& circleFlags, float protRatio,
                                                float nickRatio, float protLimit, float nickLimit) const {
    out.clear();
    const cv::Point2f c = circle_.center;
    const float r = circle_.radius;
    // The ratio applies to the diameter: r = 20, ratio 0.1 and limit 3 give min(4, 3) = 3, with a
    // low threshold of 1.5.
    const float protThr = std::min(2.f * r * protRatio, protLimit);
    const float nickThr = std::min(2.f * r * nickRatio, nickLimit);
    // Flags are matched to contours by index, so a list of another length is ignored as a whole
    // and every contour is checked.
    const bool flagsFit = circleFlags.size() == cels.size();
    for (size_t i = 0; i < cels.size(); ++i) {
        if (flagsFit && circleFlags[i] == 1) continue;
        if (!flagsFit) std::cout << "circle info error!!" << std::endl;

        const PoolVector<CELPoint>& pts = cels[i].points;
        const size_t n = pts.size();
        std::vector<cv::Point2f> circlePts(n);
        PoolVector<float> protDiffs(n), nickDiffs(n);
        for (size_t k = 0; k < n; ++k) {
            const float d = distance(pts[k].pos, c);
            // Moves the point radially onto the circle. A point exactly at the centre has no
            // direction and would divide by zero, so it maps to the centre itself.
            circlePts[k] = d == 0.f ? c : c + (pts[k].pos - c) * (r / d);
            // The two differences are opposite in sign: with r = 10, a point at distance 12 has
            // protrusion 2 and nick -2. With positive thresholds no point can belong to both kinds
            // of run.
            protDiffs[k] = d - r;
            nickDiffs[k] = r - d;
        }
        PoolVector<uchar> protMask, nickMask;
        hysteresisThreshold(protDiffs, protThr, protThr / 2.f, protMask);
        hysteresisThreshold(nickDiffs, nickThr, nickThr / 2.f, nickMask);
        PoolVector<PoolVector<int>> protRuns, nickRuns;
        maskToRuns(protMask, protRuns);
        maskToRuns(nickMask, nickRuns);
        for (const PoolVector<int>& run : protRuns)
            appendRun(out, match, pts, circlePts, protDiffs, run[0], run[1], defect::kPadProtrusion,
                      expectedRadius, r);
        for (const PoolVector<int>& run : nickRuns)
            appendRun(out, match, pts, circlePts, nickDiffs, run[0], run[1], defect::kPadNick, expectedRadius, r);
    }
}
