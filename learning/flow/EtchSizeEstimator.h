#pragma once

#include "learning/results/StageResultParts.h"
#include "pipeline/records/FeatureItem.h"

#include <vector>

// The etch size of a board from stage two's measurements: how much narrower
// the online conductors are than the reference ones (lines, pads) or how
// much wider the clearances are. Each source gives a median; the first
// source with a value is taken.
class EtchSizeEstimator {
public:
    // A reference size and its online measurement, in reference pixels.
    struct Sample {
        float ref = 0.f;
        float measured = 0.f;
    };
    struct Samples {
        std::vector<Sample> lines;      // lines along an axis (within 5 degrees)
        std::vector<Sample> diagonals;  // every other line
        std::vector<Sample> circles;    // fitted round pads
    };
    // The value chosen and the name it is logged under.
    struct Choice {
        bool found = false;
        float value = 0.f;
        const char* name = "";
    };

    static constexpr int kMinMedianSamples = 10;

    // Adds a matched item's sample: a double-edged line (feature::kLineType,
    // kLineSubtype) measured 0 < width < 50, or a round pad (kJoinedPadType or
    // kPadType, kCircleSubtype) whose circle was fitted with a positive radius.
    static void collect(const FeatureItem& item, Samples& samples);
    // Within 5 degrees of 0, 90, 180, 270 or 360.
    static bool isAxisAngle(float degrees);
    // r - m of a single sample; the median of r - m over 10 or more; 0 for
    // none or 2 to 9.
    static float median(const std::vector<Sample>& samples);
    // The median of 10 or more values (sorted, the one at size / 2); false
    // with fewer.
    static bool median(std::vector<float> values, float& out);
    // In order: line (halved), diagonal (halved), clearance (when given),
    // circle; the first that is not 0 (NaN counts as not 0).
    static Choice choose(float lineValue, float diagonalValue, const float* clearanceValue, float circleValue);
    // The stored finding: found only for a number over a usable pixel value
    // (finite and not 0), then etchSize = value / pixelValue x 1000.
    static EtchInfo result(const Choice& choice, float pixelValue, float pixelSizeY);
};
