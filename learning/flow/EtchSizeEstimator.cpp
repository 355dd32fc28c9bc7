/*
 * Sorts measured features into sample groups, reduces a group to one median difference, picks one
 * value among the sources and scales it into the stored finding. The methods share no state. A 0
 * from median means no value to choose, which then tries the next source.
 */
#include "learning/flow/EtchSizeEstimator.h"

#include "pipeline/records/FeatureCodes.h"
#include "platform/offlinedata/LearnWindow.h"

#include <algorithm>
#include <cmath>

void EtchSizeEstimator::collect(const FeatureItem& item, Samples& samples) {
    if (!item.matched || item.info == nullptr) return;
    const LearnFeature& f = *item.info;
    if (f.type == feature::kLineType && f.subtype == feature::kLineSubtype) {
        if (item.onlineCels.size() != 2) return;
        const float m = item.work.lineMeasure.width;
        // Written as a negated range so that a NaN width is dropped too.
        if (!(m > 0.f && m < 50.f)) return;
        const Sample s{f.nominalWidth, m};
        (isAxisAngle(item.work.lineMeasure.angle) ? samples.lines : samples.diagonals).push_back(s);
    } else if ((f.type == feature::kJoinedPadType || f.type == feature::kPadType) &&
               f.subtype == feature::kCircleSubtype) {
        const MatchRecord& match = item.work.match;
        if (match.radius > 0.f && match.fitted) samples.circles.push_back({f.size, match.radius});
    }
}

bool EtchSizeEstimator::isAxisAngle(float degrees) {
    // 360 is listed beside 0 so that 357 counts as axis-aligned; a difference of exactly 5 does
    // not.
    for (const float k : {0.f, 90.f, 180.f, 270.f, 360.f}) {
        if (std::fabs(degrees - k) < 5.f) return true;
    }
    return false;
}

float EtchSizeEstimator::median(const std::vector<Sample>& samples) {
    if (samples.size() == 1) return samples[0].ref - samples[0].measured;
    std::vector<float> d;
    d.reserve(samples.size());
    for (const Sample& s : samples) d.push_back(s.ref - s.measured);
    float v = 0.f;
    return median(d, v) ? v : 0.f;
}

bool EtchSizeEstimator::median(std::vector<float> values, float& out) {
    if (values.size() < static_cast<size_t>(kMinMedianSamples)) return false;
    // NaN would break the ordering the sort relies on; it sorts last.
    std::sort(values.begin(), values.end(), [](float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    // Ten values give index 5, the upper of the two middle ones, not their mean. NaN counts
    // towards the size, so five NaN among ten make the result NaN.
    out = values[values.size() / 2];
    return true;
}

EtchSizeEstimator::Choice EtchSizeEstimator::choose(float lineValue, float diagonalValue, const float* clearanceValue,
                                                    float circleValue) {
    if (lineValue != 0.f) return {true, lineValue, "line_etch_size"};
    if (diagonalValue != 0.f) return {true, diagonalValue, "diagonal_line_etch_size"};
    // The pointer tells an absent clearance from one of 0, so a given 0 is taken and ends the
    // search.
    if (clearanceValue != nullptr) return {true, *clearanceValue, "clearance_etchs"};
    if (circleValue != 0.f) return {true, circleValue, "circle_etch_size"};
    return {};
}

EtchInfo EtchSizeEstimator::result(const Choice& choice, float pixelValue, float pixelSizeY) {
    EtchInfo etch;
    // A NaN taken by choose ends here as not found.
    if (!choice.found || !std::isfinite(choice.value)) return etch;
    if (!std::isfinite(pixelValue) || pixelValue == 0.f) return etch;
    etch.found = true;
    // A value of 2 over a pixel value of 4 gives 500.
    etch.etchSize = choice.value / pixelValue * 1000.f;
    etch.pixelSizeY1000 = pixelSizeY * 1000.f;
    return etch;
}
