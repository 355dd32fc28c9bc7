/*
 * Layers a learn set over the built-in defaults: a present optional overwrites its field, an
 * absent one leaves it alone, and derived fields are then computed from the merged values.
 * buildLearnParams is the entry point and hands the registrator, binarisation and stretching
 * blocks to one helper each. An unusable value does not stop the build; it only leaves `valid`
 * false on an otherwise filled record, so the caller has to test that flag before using anything
 * else.
 */
#include "learning/flow/LearnParamBuilder.h"

#include "platform/offlinedata/OfflineLearnParams.h"
#include "learning/results/StageOneResult.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// T and U may differ, in which case the assignment converts implicitly.
template <typename T, typename U>
void take(const OptionalValue<T>& optional, U& field) {
    if (optional.has) field = optional.value();
}

int stretchingModeByName(std::string name) {
    // Folds ASCII letters only, so the result does not depend on the locale. The name is a
    // by-value copy; the learn set's text stays as it is.
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (name == "RED_GREEN") return RED_GREEN;
    if (name == "C3_GRAY_BIAS") return C3_GRAY_BIAS;
    if (name == "C1_GRAY_BIAS") return C1_GRAY_BIAS;
    return RED_GREEN;
}

void takeRegistrator(const OfflineLearnParams& o, LearnParams& p, double pixelValue) {
    Registrator::Params& r = p.registratorParams;
    take(o.registratorScale, r.scale);
    // Read from p, not from the optionals, so a missing gray level still gives the default here.
    r.minMicroThresh = p.grayLevels.low;
    r.truncThresh = p.grayLevels.high;
    take(o.coarseDownscale, r.coarseDownscale);
    take(o.peakMargin, r.peakMargin);
    take(o.minScore, r.minScore);
    take(o.erosionSize, r.erodeSize);
    // Reciprocal of pixels per length unit: 50 gives 0.02. A zero gives infinity here, and
    // buildLearnParams then marks the set invalid.
    r.refPixelSize = 1.0 / pixelValue;
    take(o.offsetThresh, r.offsetThresh);
}

// The binarization's offsets and levels are gray values: one beyond the
// 8-bit range puts every pixel on one side of the threshold, and stage two
// would learn a board without conductor and report it finished.
bool grayValuesUsable(const Binarization::Params& b) {
    for (const double v : {b.lowThreshOffset, b.midThreshOffset, b.maxLowThresh, b.maxMidThresh,
                           b.laminateLowGrayLevel, b.laminateHighGrayLevel}) {
        // Written as a negated comparison so that NaN fails too; `abs(v) > 255` would let it
        // through. Negative offsets are allowed: -255 passes, 255.5 does not.
        if (!(std::abs(v) <= 255.0)) return false;
    }
    return std::isfinite(b.lamTailCount);
}

// False when a given gray value is unusable (checked as given, before the floors).
bool takeBinarization(const OfflineLearnParams& o, LearnParams& p) {
    Binarization::Params& b = p.binarizationParams;
    take(o.binarizationParam1, b.lowThreshOffset);
    take(o.binarizationParam2, b.midThreshOffset);
    take(o.binarizationParam3, b.maxLowThresh);
    take(o.binarizationParam4, b.maxMidThresh);
    take(o.laminateHigh, b.laminateHighGrayLevel);
    take(o.laminateLow, b.laminateLowGrayLevel);
    take(o.binarizationParam8, b.lamTailCount);
    b.conductorGrayLevel = p.grayLevels.high;
    b.windowSize = 256;
    b.padding = p.margins.windowPadding;
    // Has to run before the floors: a floor is a sum and may exceed 255 with both parts in range,
    // as 200 + 100 = 300, which would then be refused.
    const bool usable = grayValuesUsable(b);
    applyBinarizationFloors(b);
    return usable;
}

void takeStretching(const OfflineLearnParams& o, LearnParams& p) {
    StretchingModuleBase::Params& s = p.stretchingParams;
    if (o.stretchingMode.has) s.mode = stretchingModeByName(o.stretchingMode.value());
    take(o.gain, s.gainBias.gain);
    take(o.bias, s.gainBias.bias);
    take(o.weightR, s.weights.r);
    take(o.weightG, s.weights.g);
    take(o.weightB, s.weights.b);
    take(o.weightBias, s.weights.bias);
    take(o.weight2R, s.weights2.r);
    take(o.weight2G, s.weights2.g);
    take(o.weight2B, s.weights2.b);
    take(o.weight2Bias, s.weights2.bias);
    take(o.greenMin, s.greenMin);
    take(o.greenMax, s.greenMax);
    take(o.reserved1, s.reserved1);
    take(o.reserved2, s.reserved2);
    take(o.extraParam, p.extraParam);
}

}  // namespace

LearnParams buildLearnParams(const OfflineLearnParams& o, const StageOneResult& stageOne, double pixelValue) {
    LearnParams p;
    if (stageOne.status > 0) p.refMatch = stageOne.match;
    // The gray levels and margins must be taken before the helpers below run, because the
    // registrator, binarisation and contour blocks copy them from p.
    take(o.grayLow, p.grayLevels.low);
    take(o.grayHigh, p.grayLevels.high);
    take(o.windowPadding, p.margins.windowPadding);
    take(o.contourMargin, p.margins.margin);
    take(o.floatParam, p.floatParam.value);
    if (o.baseError.has) {
        const cv::Size e = o.baseError.value();
        p.offsetRegistratorParams.baseError = cv::Size2f(static_cast<float>(e.width), static_cast<float>(e.height));
    }
    take(o.hiScore, p.alignMatcherParams.hiScore);
    take(o.loScore, p.alignMatcherParams.loScore);
    take(o.sizeSlack, p.alignMatcherParams.sizeSlack);
    takeRegistrator(o, p, pixelValue);
    const bool grayValuesOk = takeBinarization(o, p);
    p.contourizationParams.margin = p.margins.margin;
    take(o.poaParam1, p.poaParams.searchDistance);
    take(o.poaParam2, p.poaParams.secondValue);
    takeStretching(o, p);
    // The scale comparison is also false for NaN, so such a scale is rejected as well.
    p.valid = std::isfinite(pixelValue) && pixelValue != 0.0 && p.registratorParams.scale > 0.f &&
              grayValuesOk;
    return p;
}

// Only raises a threshold, never lowers it: with a laminate level of 60 and an offset of 20, a
// maxLowThresh of 70 becomes 80 while 100 stays. The levels and offsets are not changed, so a
// second call has no further effect; call it again after changing any of them.
void applyBinarizationFloors(Binarization::Params& b) {
    b.maxLowThresh = std::max(b.maxLowThresh, b.laminateLowGrayLevel + b.lowThreshOffset);
    b.maxMidThresh = std::max(b.maxMidThresh, b.laminateHighGrayLevel + b.midThreshOffset);
}
