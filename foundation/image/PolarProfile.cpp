#include "foundation/image/PolarProfile.h"

#include "foundation/geometry/GeometryUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const float kTwoPi = 6.2831855f;

// atan2 brought into [0, 2 pi).
float polarAngle(float y, float x) {
    float angle = std::atan2(y, x);
    if (angle < 0.0f) angle += kTwoPi;
    // A hair below the +x axis the sum rounds up to 2 pi itself; the front wrap
    // copy would then sit at 0 and a query at 0 would meet a zero angle gap.
    if (angle >= kTwoPi) angle = std::nextafter(kTwoPi, 0.0f);
    return angle;
}

}  // namespace

PolarProfile::PolarProfile(const CELs<ClassPageThreadPool>& ref) {
    PoolVector<cv::Point2f> refPoints;
    for (const CEL& cel : ref) {
        for (const CELPoint& p : cel.points) refPoints.push_back(p.pos);
    }
    if (refPoints.empty()) return;

    const cv::Rect2f rect = boundingRect2f(refPoints);
    centre = (rect.tl() + rect.br()) * 0.5f;

    maxRadius = std::numeric_limits<float>::lowest();
    samples.reserve(refPoints.size() + 2);
    for (const cv::Point2f& p : refPoints) {
        if (p == centre) continue;
        const cv::Point2f d = p - centre;
        const float dis = static_cast<float>(std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y));
        maxRadius = std::max(maxRadius, dis);
        samples.emplace_back(polarAngle(d.y, d.x), dis);
    }
    if (samples.empty()) return;

    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.first < b.first; });
    // Wrap copies, so that every angle in [0, 2 pi) lies between two samples.
    const Sample last = samples.back();
    samples.insert(samples.begin(), Sample(last.first - kTwoPi, last.second));
    const Sample first = samples[1];
    samples.push_back(Sample(first.first + kTwoPi, first.second));
}

PolarProfile::Sample PolarProfile::predict(const cv::Point2f& p) const {
    if (samples.empty()) return Sample(0.0f, 0.0f);
    const float a = polarAngle(p.y, p.x);

    // samples[lo].angle < a <= samples[hi].angle holds throughout.
    size_t lo = 0;
    size_t hi = samples.size() - 1;
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        if (a > samples[mid].first) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const Sample& s0 = samples[lo];
    const Sample& s1 = samples[lo + 1];
    const float f = (a - s0.first) / (s1.first - s0.first);
    return Sample(a, s0.second * (1.0f - f) + s1.second * f);
}

float PolarProfile::predict(float x, float y) const {
    if (samples.empty()) return 0.0f;
    return predict(cv::Point2f(x, y)).second;
}
