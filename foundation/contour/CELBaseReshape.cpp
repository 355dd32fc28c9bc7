/*
 * Changes the vertices of a polyline by smoothing, by resampling at even arc length or by
 * subdividing its segments. Each operation builds a new point list from the old one and swaps it
 * in at the end, so no step reads a point that has already been changed. Smoothing keeps the
 * number of vertices, whereas the other two renumber them, and only toNormal translates positions
 * given in the old numbering.
 */
#include "foundation/contour/CELBase.h"

#include "foundation/geometry/LineGeometry.h"

#include <cmath>
#include <iostream>

namespace {

constexpr float kStep = 1.5f;
// Longer totals would overflow the sample count; such polylines are not contours.
constexpr float kMaxTotal = 3.0e9f;

// Moves p towards the chord a-b by 3/8 of its distance from the chord.
cv::Point2f chordCorrection(const cv::Point2f& a, const cv::Point2f& p, const cv::Point2f& b) {
    const cv::Point2f pre = p - a;
    const cv::Point2f nxt = b - p;
    const cv::Point2f chord = b - a;
    const float m = pointNorm(chord);
    if (m == 0.0f) return cv::Point2f(0.0f, 0.0f);
    const cv::Point2f unit = chord / m;
    const cv::Point2f normal(-unit.y, unit.x);
    // The cross product divided by the chord length is the signed height of p over the chord. For
    // a (0, 0), b (6, 0) and p (3, 4) it is -24, scale becomes -2 and the correction is (0, -1.5),
    // which is 3/8 of the height 4.
    const double cross = static_cast<double>(pre.x) * nxt.y - static_cast<double>(pre.y) * nxt.x;
    const float scale = static_cast<float>(cross / m / 2.0);
    return normal * scale * 0.75f;
}

}  // namespace

void CELBase::smooth() {
    const int h = 3;
    const int n = size();
    if (n < 2 * h + 1) return;
    const bool closed = isClosed();

    PoolVector<CELPoint> smoothed(n);
    for (int i = 0; i < n; ++i) {
        cv::Point2f a;
        cv::Point2f b;
        if (i < h) {
            // Counting back from vertex 0 of a closed polyline skips its double at n - 1: with n =
            // 10, vertex 1 takes vertex 7. On an open one the end point itself stands in, so the
            // two end points get a zero correction and stay fixed.
            a = closed ? points[n - 1 - h + i].pos : points[0].pos;
            b = points[i + h].pos;
        } else if (i < n - h) {
            a = points[i - h].pos;
            b = points[i + h].pos;
        } else {
            const int j = i - (n - h);
            a = points[i - h].pos;
            b = closed ? points[j + 1].pos : points[n - 1].pos;
        }
        const cv::Point2f& p = points[i].pos;
        smoothed[i] = CELPoint(p + chordCorrection(a, p, b));
    }
    points.swap(smoothed);
}

void CELBase::toNormal(PoolVector<CELIndex>& keys) {
    const int n = size();
    if (n < 2) return;

    PoolVector<float> lens(n - 1);
    PoolVector<float> before(n - 1);  // arc length at the start of each segment
    float total = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        lens[i] = pointNorm(points[i + 1].pos - points[i].pos);
        before[i] = total;
        total += lens[i];
    }
    // Written as a negated range check so that a NaN total is rejected too. Points and keys are
    // then both left alone and still match.
    if (!(total >= 0.0f && total < kMaxTotal)) return;

    PoolVector<CELPoint> samples;
    samples.reserve(static_cast<size_t>(std::ceil(total / kStep)) + 10);
    samples.push_back(points[0]);
    float rest = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        if (lens[i] == 0.0f) continue;  // no direction to sample along; the rest carries over
        // rest is the arc length since the last sample. Two segments of length 2 give a sample 1.5
        // into the first with 0.5 left over, then one at 1.0 into the second with 1.0 left over.
        const float acc = lens[i] + rest;
        const int kMax = static_cast<int>(std::floor(acc / kStep));
        const cv::Point2f u = (points[i + 1].pos - points[i].pos) / lens[i];
        for (int k = 1; k <= kMax; ++k) samples.push_back(CELPoint(points[i].pos + u * (k * kStep - rest)));
        rest = acc - kMax * kStep;
    }
    float lastStep = kStep;
    // A negligible remainder replaces the last sample instead of adding a tiny step. Either way
    // the exact last point is stored, so a closed polyline with some length stays exactly closed.
    if (rest < 0.001f) {
        samples.back() = points[n - 1];
    } else {
        samples.push_back(points[n - 1]);
        lastStep = rest;
    }

    const int count = static_cast<int>(samples.size());
    for (CELIndex& key : keys) {
        if (!key.isValid()) continue;  // a missing position stays missing
        if (key.index == 0 && key.t == 0.0f) continue;
        if (key.index >= n - 1) {
            // {n - 1, t} is the last vertex; anything further is off the polyline.
            if (key.index > n - 1) std::cout << "toNormal error " << key.index << std::endl;
            key = CELIndex(count - 1, 0.0f);
            continue;
        }
        const float arc = key.t * lens[key.index] + before[key.index];
        const float kf = std::floor(arc / kStep);
        // Step k needs vertex k + 1 to exist, hence k + 2 <= count. Rounding, or a fraction of 1
        // on the last segment, can go past that and lands on the last vertex; the negated form
        // also catches NaN.
        if (!(kf + 2.0f <= static_cast<float>(count))) {
            std::cout << "toNormal error " << (std::isfinite(kf) && kf < 2.0e9f ? static_cast<long long>(kf) : -1)
                      << std::endl;
            key = CELIndex(count - 1, 0.0f);
            continue;
        }
        // A key extrapolated before the start keeps a negative fraction on the first step.
        const int k = kf < 0.0f ? 0 : static_cast<int>(kf);
        // Only the last step may be shorter than kStep, so it alone is divided by lastStep. With
        // samples at 0, 1.5, 3 and 4, arc 2 becomes {1, 0.33} and arc 3.5 becomes {2, 0.5}.
        if (k + 2 < count) {
            key = CELIndex(k, (arc - k * kStep) / kStep);
        } else {
            const float t = (arc - k * kStep) / lastStep;
            key = t > 0.999f ? CELIndex(k + 1, 0.0f) : CELIndex(k, t);
        }
    }
    points.swap(samples);
}

void CELBase::subdivide() {
    const int n = size();
    if (n < 2) return;

    struct SegInfo {
        cv::Point2f from;
        cv::Point2f to;
        cv::Point2f unit;
        float step;
        int steps;
    };
    PoolVector<SegInfo> segInfos(n - 1);
    size_t total = 1;
    for (int i = 0; i + 1 < n; ++i) {
        SegInfo& s = segInfos[i];
        s.from = points[i].pos;
        s.to = points[i + 1].pos;
        // A segment of length 4 gets ceil(4 / 1.5) = 3 steps of 1.33 pixels.
        const float len = pointNorm(s.to - s.from);
        // A segment too long to count its steps in an int, or not finite, gets no inner points.
        s.steps = len < kMaxTotal ? static_cast<int>(std::ceil(len / kStep)) : 0;
        s.unit = s.steps > 0 ? (s.to - s.from) / len : cv::Point2f(0.0f, 0.0f);
        s.step = s.steps > 0 ? len / s.steps : 0.0f;
        // Even a segment without steps adds its end point below, so it counts as one.
        total += static_cast<size_t>(std::max(s.steps, 1));
    }

    PoolVector<CELPoint> result;
    result.reserve(total);
    result.push_back(points[0]);
    for (const SegInfo& s : segInfos) {
        // The inner points stop before the end vertex, which is then copied exactly. The original
        // vertices, repeated ones included, therefore survive and a closed polyline stays closed.
        for (int k = 1; k < s.steps; ++k) result.push_back(CELPoint(s.from + (s.unit * static_cast<float>(k)) * s.step));
        result.push_back(CELPoint(s.to));
    }
    points.swap(result);
}
