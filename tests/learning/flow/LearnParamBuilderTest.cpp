/*
 * Checks how buildLearnParams turns optional settings, a stage one result and a pixel value into
 * one LearnParams set. The tests start from the untouched defaults, go on to the values derived
 * from them, and then set options one row at a time to see both the target field and the fields
 * that follow from it. The last tests cover the inputs that decide whether the corner match is
 * taken over and whether the set counts as valid. Most cases go through the build helper, which
 * passes a default stage one result.
 */
#include "learning/flow/LearnParamBuilder.h"

#include "platform/offlinedata/OfflineLearnParams.h"
#include "learning/results/StageOneResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// The default pixel value is merely a usable one: it keeps the set valid in tests that look at
// other fields. Tests that depend on the pixel value pass their own.
LearnParams build(const OfflineLearnParams& o, double pixelValue = 61.7) {
    return buildLearnParams(o, StageOneResult(), pixelValue);
}

}  // namespace

// A set that never went through buildLearnParams stays invalid even though its fields hold usable
// numbers, so code must look at valid and not at the values.
TEST(LearnParams, DefaultSetIsInvalidWithTheBuiltInDefaults) {
    const LearnParams p;
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.grayLevels.low, 65.0);
    EXPECT_EQ(p.grayLevels.high, 180.0);
    EXPECT_EQ(p.margins.windowPadding, 16);
    EXPECT_EQ(p.margins.margin, 6);
    EXPECT_EQ(p.floatParam.value, 12.0f);
    EXPECT_EQ(p.sizePair.first, 256);
    EXPECT_EQ(p.sizePair.second, 128);
    EXPECT_EQ(p.extraParam, 0.0f);
    EXPECT_EQ(p.refMatch.ref, cv::Point2f(0, 0));
    EXPECT_EQ(p.refMatch.online, cv::Point2f(0, 0));
    const StretchingModuleBase::Params& s = p.stretchingParams;
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.gainBias.gain, 1.f);
    EXPECT_EQ(s.gainBias.bias, 0.f);
    // Both weight quads share one default. The loop does not say which of them failed, so check
    // both when an expectation here breaks.
    for (const WeightQuad& w : {s.weights, s.weights2}) {
        EXPECT_EQ(w.r, 1.f);
        EXPECT_EQ(w.g, 0.f);
        EXPECT_EQ(w.b, 0.f);
        EXPECT_EQ(w.bias, 0.f);
    }
    EXPECT_EQ(s.greenMin, -0.15f);
    EXPECT_EQ(s.greenMax, 0.15f);
    EXPECT_EQ(s.reserved1, 150.f);
    EXPECT_EQ(s.reserved2, 260.f);
    // This is the struct's own default, not margins.margin, which is 6 above. Building copies the
    // margin over it, so a built set has 6 here, as the next test expects.
    EXPECT_EQ(p.contourizationParams.margin, 12);
    EXPECT_EQ(p.poaParams.searchDistance, 15.f);
}

// With no option present the builder must still fill the parameter groups of the single steps from
// the general ones: gray levels, margins and window size each show up again in the group that uses
// them.
TEST(LearnParamBuilder, NothingPresentGivesTheDefaultsWithTheDerivedFields) {
    const LearnParams p = build(OfflineLearnParams(), 50.0);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.registratorParams.minMicroThresh, 65.0);
    EXPECT_EQ(p.registratorParams.truncThresh, 180.0);
    // The pixel size is the reciprocal of the pixel value, 1 / 50 = 0.02. This is why a pixel
    // value of zero cannot give a valid set.
    EXPECT_DOUBLE_EQ(p.registratorParams.refPixelSize, 0.02);
    EXPECT_EQ(p.registratorParams.scale, 2.f);
    EXPECT_EQ(p.binarizationParams.conductorGrayLevel, 180.0);
    EXPECT_EQ(p.binarizationParams.windowSize, 256);
    EXPECT_EQ(p.binarizationParams.padding, 16);
    // The limit is the larger of a floor and laminate level plus offset. Here 25 + 20 = 45 stays
    // below 80, so the floor wins; the rows of the next test raise one summand to make the sum
    // win.
    EXPECT_EQ(p.binarizationParams.maxLowThresh, 80.0);   // max(80, 25 + 20)
    EXPECT_EQ(p.binarizationParams.maxMidThresh, 120.0);  // max(120, 90 + 15)
    EXPECT_EQ(p.contourizationParams.margin, 6);
    EXPECT_EQ(p.stretchingParams.mode, 0);
    EXPECT_EQ(p.offsetRegistratorParams.baseError, cv::Size2f(1024.f, 1024.f));
}

// Each present value lands in its field, and the fields derived from it follow.
TEST(LearnParamBuilder, EveryPresentValueOverridesItsField) {
    // One option to set and the check of its effect. The check yields only a bool, so the name is
    // what identifies a failing row.
    struct Case {
        const char* name;
        std::function<void(OfflineLearnParams&)> set;
        std::function<bool(const LearnParams&)> holds;
    };
    using O = OfflineLearnParams;
    using P = LearnParams;
    // Each row leaves the other options absent, so derived numbers mix the new value with
    // defaults. binarizationParam1 = 70 gives 25 + 70 = 95 for maxLowThresh, and laminateLow = 70
    // gives 70 + 20 = 90. binarizationParam2 = 40 gives 90 + 40 = 130 for maxMidThresh, and
    // laminateHigh = 110 gives 110 + 15 = 125. binarizationParam3 and binarizationParam4 replace
    // the two limits outright, without the sum. A change to a default therefore shifts
    // expectations in several rows.
    const Case cases[] = {
        {"grayLow", [](O& o) { o.grayLow = OptionalValue<double>(50.0); },
         [](const P& p) { return p.grayLevels.low == 50.0 && p.registratorParams.minMicroThresh == 50.0; }},
        {"grayHigh", [](O& o) { o.grayHigh = OptionalValue<double>(200.0); },
         [](const P& p) {
             // One gray level feeds three places, and all of them must follow; a stale copy in
             // either parameter group would fail here.
             return p.grayLevels.high == 200.0 && p.registratorParams.truncThresh == 200.0 &&
                    p.binarizationParams.conductorGrayLevel == 200.0;
         }},
        {"windowPadding", [](O& o) { o.windowPadding = OptionalValue<int>(24); },
         [](const P& p) { return p.margins.windowPadding == 24 && p.binarizationParams.padding == 24; }},
        {"contourMargin", [](O& o) { o.contourMargin = OptionalValue<int>(9); },
         [](const P& p) { return p.margins.margin == 9 && p.contourizationParams.margin == 9; }},
        {"floatParam", [](O& o) { o.floatParam = OptionalValue<float>(3.5f); },
         [](const P& p) { return p.floatParam.value == 3.5f; }},
        {"baseError", [](O& o) { o.baseError = OptionalValue<cv::Size>(cv::Size(300, 200)); },
         [](const P& p) { return p.offsetRegistratorParams.baseError == cv::Size2f(300.f, 200.f); }},
        {"hiScore", [](O& o) { o.hiScore = OptionalValue<float>(0.8f); },
         [](const P& p) { return p.alignMatcherParams.hiScore == 0.8f; }},
        {"loScore", [](O& o) { o.loScore = OptionalValue<float>(0.4f); },
         [](const P& p) { return p.alignMatcherParams.loScore == 0.4f; }},
        {"sizeSlack", [](O& o) { o.sizeSlack = OptionalValue<int>(90); },
         [](const P& p) { return p.alignMatcherParams.sizeSlack == 90; }},
        {"registratorScale", [](O& o) { o.registratorScale = OptionalValue<float>(4.f); },
         [](const P& p) { return p.registratorParams.scale == 4.f; }},
        {"coarseDownscale", [](O& o) { o.coarseDownscale = OptionalValue<int>(3); },
         [](const P& p) { return p.registratorParams.coarseDownscale == 3; }},
        {"peakMargin", [](O& o) { o.peakMargin = OptionalValue<double>(0.05); },
         [](const P& p) { return p.registratorParams.peakMargin == 0.05; }},
        {"minScore", [](O& o) { o.minScore = OptionalValue<double>(0.6); },
         [](const P& p) { return p.registratorParams.minScore == 0.6; }},
        {"erosionSize", [](O& o) { o.erosionSize = OptionalValue<cv::Size>(cv::Size(5, 7)); },
         [](const P& p) { return p.registratorParams.erodeSize == cv::Size(5, 7); }},
        {"offsetThresh", [](O& o) { o.offsetThresh = OptionalValue<double>(9.0); },
         [](const P& p) { return p.registratorParams.offsetThresh == 9.0; }},
        {"binarizationParam1", [](O& o) { o.binarizationParam1 = OptionalValue<double>(70.0); },
         [](const P& p) { return p.binarizationParams.lowThreshOffset == 70.0 && p.binarizationParams.maxLowThresh == 95.0; }},
        {"binarizationParam2", [](O& o) { o.binarizationParam2 = OptionalValue<double>(40.0); },
         [](const P& p) { return p.binarizationParams.midThreshOffset == 40.0 && p.binarizationParams.maxMidThresh == 130.0; }},
        {"binarizationParam3", [](O& o) { o.binarizationParam3 = OptionalValue<double>(99.0); },
         [](const P& p) { return p.binarizationParams.maxLowThresh == 99.0; }},
        {"binarizationParam4", [](O& o) { o.binarizationParam4 = OptionalValue<double>(140.0); },
         [](const P& p) { return p.binarizationParams.maxMidThresh == 140.0; }},
        {"laminateHigh", [](O& o) { o.laminateHigh = OptionalValue<double>(110.0); },
         [](const P& p) { return p.binarizationParams.laminateHighGrayLevel == 110.0 && p.binarizationParams.maxMidThresh == 125.0; }},
        {"laminateLow", [](O& o) { o.laminateLow = OptionalValue<double>(70.0); },
         [](const P& p) { return p.binarizationParams.laminateLowGrayLevel == 70.0 && p.binarizationParams.maxLowThresh == 90.0; }},
        {"binarizationParam8", [](O& o) { o.binarizationParam8 = OptionalValue<double>(33.0); },
         [](const P& p) { return p.binarizationParams.lamTailCount == 33.0; }},
        {"poaParam1", [](O& o) { o.poaParam1 = OptionalValue<float>(11.f); },
         [](const P& p) { return p.poaParams.searchDistance == 11.f; }},
        {"poaParam2", [](O& o) { o.poaParam2 = OptionalValue<float>(0.25f); },
         [](const P& p) { return p.poaParams.secondValue == 0.25f; }},
        {"gain and bias", [](O& o) { o.gain = OptionalValue<float>(1.5f); o.bias = OptionalValue<float>(-4.f); },
         [](const P& p) { return p.stretchingParams.gainBias.gain == 1.5f && p.stretchingParams.gainBias.bias == -4.f; }},
        {"weights", [](O& o) {
             o.weightR = OptionalValue<float>(0.5f); o.weightG = OptionalValue<float>(0.3f);
             o.weightB = OptionalValue<float>(0.2f); o.weightBias = OptionalValue<float>(6.f); },
         [](const P& p) {
             // The exact comparison holds because both sides are the same float literal. It would
             // break if the builder rescaled the weights or did arithmetic on them.
             const WeightQuad& w = p.stretchingParams.weights;
             return w.r == 0.5f && w.g == 0.3f && w.b == 0.2f && w.bias == 6.f;
         }},
        {"weights2", [](O& o) {
             o.weight2R = OptionalValue<float>(0.1f); o.weight2G = OptionalValue<float>(0.2f);
             o.weight2B = OptionalValue<float>(0.7f); o.weight2Bias = OptionalValue<float>(-1.f); },
         [](const P& p) {
             // These numbers differ from the first quad's row, and each component has its own
             // value, so swapped components are noticed.
             const WeightQuad& w = p.stretchingParams.weights2;
             return w.r == 0.1f && w.g == 0.2f && w.b == 0.7f && w.bias == -1.f;
         }},
        {"green clamp", [](O& o) { o.greenMin = OptionalValue<float>(-0.3f); o.greenMax = OptionalValue<float>(0.25f); },
         [](const P& p) { return p.stretchingParams.greenMin == -0.3f && p.stretchingParams.greenMax == 0.25f; }},
        {"reserved", [](O& o) { o.reserved1 = OptionalValue<float>(1.f); o.reserved2 = OptionalValue<float>(2.f); },
         [](const P& p) { return p.stretchingParams.reserved1 == 1.f && p.stretchingParams.reserved2 == 2.f; }},
        {"extraParam", [](O& o) { o.extraParam = OptionalValue<float>(8.25f); },
         [](const P& p) { return p.extraParam == 8.25f; }},
    };
    for (const Case& c : cases) {
        // Fresh options for each row keep one row's value from leaking into the next.
        OfflineLearnParams o;
        c.set(o);
        const LearnParams p = build(o);
        // A single ordinary value must not make the set invalid, whichever option carries it.
        EXPECT_TRUE(p.valid) << c.name;
        EXPECT_TRUE(c.holds(p)) << c.name;
    }
}

// Any name that is not matched in full falls back to mode 0 without an error. RED_GREEN is also 0,
// so its row cannot tell a recognised name from the fallback.
TEST(LearnParamBuilder, StretchingModeIsReadByWholeNameIgnoringCase) {
    // The near misses matter most: a space for an underscore, a trailing space and a shortened
    // name all give 0, so the builder must neither trim the text nor match prefixes.
    const std::pair<const char*, int> cases[] = {
        {"RED_GREEN", 0},     {"C3_GRAY_BIAS", 1}, {"C1_GRAY_BIAS", 2}, {"c1_gray_bias", 2},
        {"C3_Gray_Bias", 1},  {"C1 GRAY BIAS", 0}, {"C1_GRAY_BIAS ", 0}, {"", 0},
        {"C1_GRAY", 0},       {"GRAY", 0},
    };
    for (const auto& c : cases) {
        OfflineLearnParams o;
        o.stretchingMode = OptionalValue<std::string>(c.first);
        // The quotes make a trailing space or an empty name visible in the failure message.
        EXPECT_EQ(build(o).stretchingParams.mode, c.second) << '"' << c.first << '"';
    }
}

// Only a stage one that ended well hands its corner match on.
TEST(LearnParamBuilder, StoredStageOneMatchOnlyWithPositiveStatus) {
    // Two statuses above zero and two that are not; zero itself is on the refusing side.
    for (int status : {2, 1, 0, -8}) {
        StageOneResult s;
        s.status = status;
        // Both points differ from (0, 0), the default, so a match that was wrongly taken or
        // wrongly dropped shows up.
        s.match.ref = cv::Point2f(10.f, 20.f);
        s.match.online = cv::Point2f(31.5f, 42.25f);
        const LearnParams p = buildLearnParams(OfflineLearnParams(), s, 50.0);
        const bool taken = status > 0;
        EXPECT_EQ(p.refMatch.ref, taken ? s.match.ref : cv::Point2f(0, 0)) << status;
        EXPECT_EQ(p.refMatch.online, taken ? s.match.online : cv::Point2f(0, 0)) << status;
    }
}

// Sizes divided by the pixel value or the registrator scale must stay finite.
TEST(LearnParamBuilder, UnusablePixelValueOrRegistratorScaleMakesTheSetInvalid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double pixelValue;
        float scale;
        bool valid;
    };
    // Negative zero compares equal to zero and must be refused with it. Infinity is refused too,
    // although dividing by it would give a finite 0. The last two rows show that small positive
    // values are fine: a scale below 1 and a pixel value of 0.001, whose reciprocal is 1000.
    const Case cases[] = {{0.0, 2.f, false}, {-0.0, 2.f, false}, {nan, 2.f, false}, {inf, 2.f, false},
                          {61.7, 0.f, false}, {61.7, -1.f, false}, {61.7, std::nanf(""), false},
                          {61.7, 0.5f, true}, {0.001, 2.f, true}};
    for (const Case& c : cases) {
        OfflineLearnParams o;
        // The scale is set in every row, also where it equals the default 2, so only the pixel
        // value decides the first four rows.
        o.registratorScale = OptionalValue<float>(c.scale);
        EXPECT_EQ(build(o, c.pixelValue).valid, c.valid) << c.pixelValue << " " << c.scale;
    }
}

// Binarization offsets and levels are gray values; one past the 8-bit range
// (or not a number) would learn a board without conductor.
TEST(LearnParamBuilder, BinarizationGrayValuesOutsideTheGrayRangeMakeTheSetInvalid) {
    using O = OfflineLearnParams;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // A pointer to member lets a row name the option it sets, which works because the options
        // listed here are all OptionalValue<double>.
        OptionalValue<double> O::*field;
        double value;
        bool valid;
    };
    // The bounds are inclusive and symmetric: 255 and -255 pass, 255.5 does not. The limit applies
    // to the option as given, not to the sum made from it, since an offset of 255 stays valid
    // although 25 + 255 = 280. NaN needs its own care, because comparisons such as value > 255 are
    // false for it. binarizationParam8 ends up in lamTailCount and is not held to the gray range,
    // so 1e6 passes, but NaN is still refused.
    const Case cases[] = {
        {"binarizationParam1", &O::binarizationParam1, 1e300, false},
        {"binarizationParam1", &O::binarizationParam1, -1e300, false},
        {"binarizationParam1", &O::binarizationParam1, nan, false},
        {"binarizationParam1", &O::binarizationParam1, 255.0, true},
        {"binarizationParam1", &O::binarizationParam1, -255.0, true},
        {"binarizationParam1", &O::binarizationParam1, 255.5, false},
        {"binarizationParam2", &O::binarizationParam2, 256.0, false},
        {"binarizationParam3", &O::binarizationParam3, 1e9, false},
        {"binarizationParam4", &O::binarizationParam4, -300.0, false},
        {"laminateHigh", &O::laminateHigh, 1e300, false},
        {"laminateLow", &O::laminateLow, 255.0, true},
        {"binarizationParam8", &O::binarizationParam8, nan, false},
        {"binarizationParam8", &O::binarizationParam8, 1e6, true},
    };
    for (const Case& c : cases) {
        O o;
        o.*c.field = OptionalValue<double>(c.value);
        // The pixel value is a usable one, so the option under test alone decides the outcome.
        EXPECT_EQ(build(o, 61.7).valid, c.valid) << c.name << " " << c.value;
    }
}
