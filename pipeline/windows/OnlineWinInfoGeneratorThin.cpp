/*
 * Cuts the thin parts of a reference contour straight and then offsets, smooths and measures the
 * contour. The angle at each thin part's apex gives a distance, the distance gives the two cut
 * ends, and the vertices between them are laid on the chord. All cut ends are fixed before the
 * first vertex moves, since straightening one part would otherwise change the angle measured at
 * the next.
 */
#include "pipeline/windows/OnlineWinInfoGenerator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kApexLeg = 5.0f;

bool onContour(const CEL& c, const CELIndex& p) {
    return p.isValid() && p.index < static_cast<int>(c.points.size());
}

// The stretch first..third becomes a straight chord; false when the
// positions do not lie on the contour. *moved tells whether a vertex moved.
bool straighten(CEL& c, const FixedThinInfo& t, bool* moved) {
    if (!onContour(c, t.begin) || !onContour(c, t.end)) return false;
    const cv::Point2f p0 = c.at(t.begin).pos;
    const cv::Point2f p1 = c.at(t.end).pos;
    const int n = t.end.index - t.begin.index;
    for (int j = 0; j < n; ++j) {
        // With begin in segment 3 and end in segment 7, n is 4: vertices 4, 5 and 6 go to the
        // quarter points of the chord and vertex 7 lands on its end. With both in one segment
        // nothing moves.
        c.points[t.begin.index + j + 1].pos = p0 + (p1 - p0) * (j + 1) / n;
        *moved = true;
    }
    return true;
}

}  // namespace

float OnlineWinInfoGenerator::apexAngle(cv::Point2f begin, cv::Point2f top, cv::Point2f end) {
    const cv::Point2f a = top - begin;
    const cv::Point2f b = end - top;
    const double s = (static_cast<double>(b.x) * a.y - static_cast<double>(b.y) * a.x) /
                     std::hypot(static_cast<double>(b.x), static_cast<double>(b.y)) /
                     std::hypot(static_cast<double>(a.x), static_cast<double>(a.y));
    // A right angle can round to just above 1; asin would give NaN.
    float phi = static_cast<float>(std::asin(std::min(1.0, std::max(-1.0, s))));
    // asin only reaches a quarter turn either way. Legs that continue forwards have a positive dot
    // product and need the supplement: 0.5 becomes about 2.64.
    if (b.dot(a) > 0.0f) phi = phi > 0.0f ? kPi - phi : -kPi - phi;
    return phi;
}

float OnlineWinInfoGenerator::thinCutDistance(float phi) const {
    float dis = 0.0f;
    // The cut shrinks as the apex opens: with length 12, an angle of 60 degrees gives 6, and from
    // 90 degrees on the result is 0. Angles turning the other way are not cut.
    if (phi > 0.0f) dis = std::cos(phi) * params.thinCutLength;
    return std::max(0.0f, dis);
}

bool OnlineWinInfoGenerator::prepareContour(CEL& c, float contourOffset) const {
    for (FixedThinInfo& t : c.fixedThinInfos) {
        if (!onContour(c, t.middle)) return false;
        const cv::Point2f top = c.at(t.middle).pos;
        const cv::Point2f begin = c.at(c.retreat(t.middle, kApexLeg)).pos;
        const cv::Point2f end = c.at(c.advance(t.middle, kApexLeg)).pos;
        const float dis = thinCutDistance(apexAngle(begin, top, end));
        t.begin = c.retreat(t.middle, dis);
        t.end = c.advance(t.middle, dis);
    }
    bool moved = false;
    for (const FixedThinInfo& t : c.fixedThinInfos) {
        if (!straighten(c, t, &moved)) return false;
    }
    if (moved) {
        c.normalize();
        c.calcDirections();
    }
    if (!(contourOffset == 0.0f)) {
        c.offset(contourOffset);
        c.normalize();
        c.calcDirections();
    }
    c.smooth();
    c.normalize();
    c.calcDirections();
    // The length is taken last, from the final points.
    c.calcLength();
    return true;
}
