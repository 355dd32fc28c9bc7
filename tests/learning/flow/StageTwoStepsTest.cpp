/*
 * Drives stage two of the learning flow on generated boards and checks both its separate steps and
 * whole runs. Some tests feed small hand-made inputs straight to the static helpers for levels,
 * ratios and etch size. The others need a stage-one store on disk first, then pass the panel in
 * with inputImage and call learnStageTwo, and read the status, the log and the flow's context
 * afterwards. Several finish a good run and then replace one part of the flow or the learn set, so
 * that a single step can be called again on prepared state. Log checks take a mark before the call
 * and look only at records after it.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "learning/align/OffsetRegistrator.h"
#include "learning/calibration/Calibrator.h"
#include "learning/flow/EtchSizeEstimator.h"
#include "learning/results/ResultBlob.h"
#include "learning/stretching/StretchingModuleC1Gray.h"
#include "pipeline/detectors/FeatureDetectorBase.h"
#include "pipeline/records/FeatureCodes.h"
#include "platform/offlinedata/LearnWindow.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tests/learning/flow/FlowTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using flowtest::errorsSince;
using flowtest::logMark;
using flowtest::logSince;

// The steps of stage two after registration, driven through the flow.

namespace {

// Works on its own copy of the reference, so the new path2 does not reach the board's learnSet.
// Each caller passes a different name, which keeps the stores of the tests in separate folders
// under the working directory.
PCBOfflineDataRef withStore(const board::SyntheticBoard& b, const std::string& name) {
    PCBOfflineDataRef ref = b.learnSet;
    ref.path2 = (std::filesystem::current_path() / name).string();
    // The folder may remain from an earlier run. It goes before stage one is stored, so stage two
    // cannot read results left there by another board.
    std::filesystem::remove_all(ref.path2);
    flowtest::storeStageOne(ref, b.panel);
    return ref;
}

// A record of this stage since the mark.
bool logged(size_t mark, const std::string& message) { return flowtest::logged(mark, "learnStageTwo", message); }

// Sums pad, line and polygon defects over the features of every window. Windows without feature
// defects add 0, so an empty result gives 0.
size_t defectCount(const OrvalisResult& result) {
    size_t n = 0;
    for (const WindowResult& w : result.windows)
        for (const FeatureDefects& d : w.featureDefects)
            n += d.padDefects.size() + d.lineDefects.size() + d.polygonDefects.size();
    return n;
}

}  // namespace

TEST(StageTwoSteps, AlignCodesBecomeStatuses) {
    // Failures move down by 3 (-1 to -4, -2 to -5), while codes 0 and 1 share status 1, so the
    // code cannot be told from the status in that case.
    const struct {
        int code;
        int status;
    } cases[] = {{-1, -4}, {-2, -5}, {2, 3}, {1, 1}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(PCBLearningFlow::alignStatus(c.code), c.status) << c.code;
}

// Without a matched align target the offset registrator searches 64 px each
// way; after the alignment of the stage it has matches around every target
// and narrows that to 48.
TEST(StageTwoSteps, SearchHalfSizesOfTheRegistrationTargets) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-search");
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageTwo();
    // The narrower search depends on matches that a finished run leaves in the registrator, so the
    // test stops here if the stage did not reach status 2.
    ASSERT_EQ(flow.getStatus(), 2);
    const size_t n = ref.impl->registrationTargets.targets.size();
    const std::vector<TargetInitValue> aligned = flow.predictRegistrationTargets();
    ASSERT_EQ(aligned.size(), n);
    for (const TargetInitValue& v : aligned) EXPECT_EQ(v.onlineLocError, cv::Point(48, 48));

    // A new registrator with the same parameters holds no matches, so the swap changes the match
    // state and nothing else. The prediction must then fall back to the wide search while still
    // returning one entry per target.
    OffsetRegistrator::Params op = flow.algorithmModules().offsetRegistrator->getParams();
    flow.algorithmModules().offsetRegistrator = std::make_shared<OffsetRegistrator>(op);
    const std::vector<TargetInitValue> anchored = flow.predictRegistrationTargets();
    ASSERT_EQ(anchored.size(), n);
    for (const TargetInitValue& v : anchored) EXPECT_EQ(v.onlineLocError, cv::Point(64, 64));
}

// Each laminate input has its own value, so a mixed-up field shows in the result. For instance
// 70.5 is the midpoint of the low level 60 and the median 81, and 100 equals the peak.
TEST(StageTwoSteps, LearnedLevelsFromThePanelStatistics) {
    HistStats h;
    h.conductorGL = 200;
    h.lamPeakGL = 100;
    h.lamLowGL = 60;
    h.lamMedianGL = 81;
    h.lamHighGL = 120;
    const PCBLearningFlow::LearnedLevels l = PCBLearningFlow::learnLevels(h);
    EXPECT_DOUBLE_EQ(l.grayLevels.high, 150.0);  // min((200 + 100) / 2, 200 - 20)
    EXPECT_DOUBLE_EQ(l.grayLevels.low, 60.0);
    EXPECT_DOUBLE_EQ(l.binarization.maxLowThresh, 135.0);
    EXPECT_DOUBLE_EQ(l.binarization.maxMidThresh, 150.0);
    EXPECT_DOUBLE_EQ(l.binarization.laminateLowGrayLevel, 70.5);
    EXPECT_DOUBLE_EQ(l.binarization.laminateHighGrayLevel, 100.0);
    EXPECT_DOUBLE_EQ(l.binarization.conductorGrayLevel, 150.0);

    // A dim conductor: conductorGL - 20 is below the laminate's low level.
    h.conductorGL = 70;
    const PCBLearningFlow::LearnedLevels dim = PCBLearningFlow::learnLevels(h);
    // Here (70 + 100) / 2 is 85 and 70 - 20 is 50, so the second term of the minimum decides.
    EXPECT_DOUBLE_EQ(dim.grayLevels.high, 50.0);
    // The pair comes back with low not under high; learnLevels neither swaps nor clamps it. Code
    // using the levels cannot take low < high for granted.
    EXPECT_GE(dim.grayLevels.low, dim.grayLevels.high);
}

// The learned values go in, then each offline value present, then the two
// floors (laminate level plus its offset).
TEST(StageTwoSteps, LearnedLevelsWithOfflineOverridesAndFloors) {
    // The same statistics as in the previous test, so the learned column of the table is already
    // known: 70.5, 135, 100 and 150.
    HistStats h;
    h.conductorGL = 200;
    h.lamPeakGL = 100;
    h.lamLowGL = 60;
    h.lamMedianGL = 81;
    h.lamHighGL = 120;
    const Binarization::Params learned = PCBLearningFlow::learnLevels(h).binarization;
    struct Case {
        const char* what;
        std::function<void(OfflineLearnParams&)> offline;
        // Expected values in pairs: each laminate level stands before the threshold it bounds from
        // below. The floors are laminateLow + 20 and laminateHigh + 15, so with the learned levels
        // they are 90.5 and 115.
        double laminateLow, low, laminateHigh, high;
    };
    const Case cases[] = {
        {"learned only", [](OfflineLearnParams&) {}, 70.5, 135, 100, 150},
        {"low threshold under its floor", [](OfflineLearnParams& o) { o.binarizationParam3 = OptionalValue<double>(50.0); },
         70.5, 90.5, 100, 150},
        {"high threshold under its floor",
         [](OfflineLearnParams& o) { o.binarizationParam4 = OptionalValue<double>(60.0); }, 70.5, 135, 100, 115},
        {"laminate levels raise the floors",
         [](OfflineLearnParams& o) {
             // Only the laminate levels are overridden, yet both thresholds move: the floors
             // become 130 + 20 = 150 and 140 + 15 = 155, above the learned 135 and 150. This holds
             // only if the floors are computed after the overrides are in.
             o.laminateLow = OptionalValue<double>(130.0);
             o.laminateHigh = OptionalValue<double>(140.0);
         },
         130, 150, 140, 155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineLearnParams o;
        c.offline(o);
        Binarization::Params target;
        // applyLevels writes into parameters that already exist, so fields it does not learn must
        // survive. The value only has to be recognisable afterwards.
        target.windowSize = 77;  // not a learned field: kept
        PCBLearningFlow::applyLevels(learned, o, target);
        EXPECT_DOUBLE_EQ(target.laminateLowGrayLevel, c.laminateLow);
        EXPECT_DOUBLE_EQ(target.maxLowThresh, c.low);
        EXPECT_DOUBLE_EQ(target.laminateHighGrayLevel, c.laminateHigh);
        EXPECT_DOUBLE_EQ(target.maxMidThresh, c.high);
        // No case overrides the conductor level, so the learned 150 must come through whatever
        // happens to the laminate levels and thresholds.
        EXPECT_DOUBLE_EQ(target.conductorGrayLevel, 150.0);
        EXPECT_EQ(target.windowSize, 77);
    }
}

TEST(StageTwoSteps, CriticalRatioUnderTheFirstBorderMask) {
    cv::Mat critical(100, 100, CV_8UC1, cv::Scalar(0));
    // Columns 0 to 49 are critical and 50 to 99 are not, so the expected ratio follows from the
    // columns a mask covers.
    critical(cv::Rect(0, 0, 50, 100)).setTo(255);
    const auto mask = [](cv::Point origin, cv::Size size) {
        return BorderMask{origin, cv::Mat(size, CV_8UC1, cv::Scalar(1))};
    };
    struct Case {
        const char* what;
        std::vector<BorderMask> masks;
        float ratio;
    };
    // Covers the full width, but its right half is cleared. Counting the cleared pixels too would
    // give 0.5 instead of 1.
    BorderMask holed = mask({0, 0}, {100, 10});
    holed.mask(cv::Rect(50, 0, 50, 10)).setTo(0);
    // Only the first mask counts: in the second case the other mask lies on the uncritical half,
    // and including it would give 400 / 500 = 0.8. The half case spans columns 40 to 59, ten of
    // them critical. Pixels outside the image leave the count altogether: the mask starting at
    // column -10 keeps columns 0 to 9 and gives 1, not 0.5. With no pixel left the ratio is 0, not
    // a division by zero.
    const Case cases[] = {
        {"no mask", {}, 0.f},
        {"all 255 under it", {mask({10, 10}, {20, 20}), mask({60, 0}, {10, 10})}, 1.f},
        {"half", {mask({40, 0}, {20, 5})}, 0.5f},
        {"only where the mask is set", {holed}, 1.f},
        {"reaching past the image", {mask({90, 90}, {30, 30})}, 0.f},
        {"partly outside, left", {mask({-10, 0}, {20, 20})}, 1.f},
        {"wholly outside", {mask({200, 200}, {10, 10})}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(PCBLearningFlow::criticalRatio(c.masks, critical), c.ratio);
    }
}

namespace {

// Builds an item that collect accepts by default: matched, with two edge contours. The item keeps
// a pointer to f, so the feature must outlive it.
FeatureItem lineItem(const LearnFeature& f, float width, float angle, int edges = 2) {
    FeatureItem item;
    item.info = &f;
    item.matched = true;
    for (int i = 0; i < edges; ++i) item.onlineCels.add(CEL());
    item.work.lineMeasure.width = width;
    item.work.lineMeasure.angle = angle;
    return item;
}

}  // namespace

TEST(StageTwoSteps, EtchSamplesByAngleWidthAndKind) {
    LearnFeature line;
    line.type = feature::kLineType;
    line.subtype = feature::kLineSubtype;
    line.nominalWidth = 10.f;
    struct Case {
        float width, angle;
        int edges;
        bool matched;
        size_t lines, diagonals;
    };
    // Lines within a few degrees of an axis count as straight: 85.5 is 4.5 off the vertical and
    // 359 is 1 off the horizontal, while 5 already counts as diagonal. The remaining rows give no
    // sample at all: width 0, a width five times the nominal 10, a single edge, an unmatched item
    // and a NaN width.
    const Case cases[] = {
        {8.f, 44.f, 2, true, 0, 1},  {8.f, 85.5f, 2, true, 1, 0}, {8.f, 5.f, 2, true, 0, 1},
        {8.f, 359.f, 2, true, 1, 0}, {0.f, 0.f, 2, true, 0, 0},   {50.f, 0.f, 2, true, 0, 0},
        {8.f, 0.f, 1, true, 0, 0},   {8.f, 0.f, 2, false, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0.f, 2, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.angle));
        FeatureItem item = lineItem(line, c.width, c.angle, c.edges);
        item.matched = c.matched;
        // Fresh samples for each case, as collect adds to what it is given and the sizes are
        // compared as absolute counts.
        EtchSizeEstimator::Samples s;
        EtchSizeEstimator::collect(item, s);
        EXPECT_EQ(s.lines.size(), c.lines);
        EXPECT_EQ(s.diagonals.size(), c.diagonals);
    }
    LearnFeature pad;
    pad.type = feature::kJoinedPadType;
    pad.subtype = feature::kCircleSubtype;
    pad.size = 20.f;
    // The radius is the same both times, so only the fitted flag decides. A radius without a fit
    // must not enter the etch median.
    for (const bool fitted : {true, false}) {
        FeatureItem item;
        item.info = &pad;
        item.matched = true;
        item.work.match.radius = 18.5f;
        item.work.match.fitted = fitted;
        EtchSizeEstimator::Samples s;
        EtchSizeEstimator::collect(item, s);
        EXPECT_EQ(s.circles.size(), fitted ? 1u : 0u);
    }
}

TEST(StageTwoSteps, EtchMedianBySampleCount) {
    using S = EtchSizeEstimator::Sample;
    std::vector<S> eleven;
    // Filled from the largest difference to the smallest, so that the middle value 5 is not simply
    // a result of ascending input.
    for (int d = 10; d >= 0; --d) eleven.push_back({10.f, 10.f - d});  // differences 10 .. 0
    // A sample's value is its first number less its second, so {10, 8} counts as 2. A single
    // sample is used as it stands, two to nine give 0, which choose reads as not measured, and
    // from ten on the median is taken.
    const struct {
        const char* what;
        std::vector<S> samples;
        float value;
    } cases[] = {
        {"none", {}, 0.f},
        {"one", {{10.f, 8.f}}, 2.f},
        {"two", {{10.f, 8.f}, {10.f, 7.f}}, 0.f},
        {"nine", std::vector<S>(9, S{10.f, 8.f}), 0.f},
        {"eleven", eleven, 5.f},
        {"ten", std::vector<S>(10, S{10.f, 9.f}), 1.f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(EtchSizeEstimator::median(c.samples), c.value) << c.what;
    std::vector<float> nine(9, 1.f);
    // A start value the median cannot produce here, so the final check proves that the call wrote
    // its result.
    float v = -1.f;
    EXPECT_FALSE(EtchSizeEstimator::median(nine, v));
    // The NaN counts as the tenth sample and so makes the median available, but it must not become
    // the median itself.
    nine.push_back(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(EtchSizeEstimator::median(nine, v));
    EXPECT_FLOAT_EQ(v, 1.f);
}

TEST(StageTwoSteps, EtchChoiceAndResult) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float clearance = 0.75f;
    // A line or diagonal of 0 means not measured and passes the choice on, whereas a missing
    // clearance is a null pointer. NaN differs from 0, so a NaN line is still chosen here;
    // result() is what turns it down, as the table of unusable choices shows.
    const struct {
        const char* what;
        float line, diagonal;
        const float* clearance;
        float circle;
        bool found;
        std::string name;
    } cases[] = {
        {"line first", 2.5f, 1.f, &clearance, 1.5f, true, "line_etch_size"},
        {"diagonal next", 0.f, 1.f, &clearance, 1.5f, true, "diagonal_line_etch_size"},
        {"clearance next", 0.f, 0.f, &clearance, 1.5f, true, "clearance_etchs"},
        {"circle last", 0.f, 0.f, nullptr, 1.5f, true, "circle_etch_size"},
        {"nothing", 0.f, 0.f, nullptr, 0.f, false, ""},
        {"NaN is not 0", nan, 1.f, nullptr, 0.f, true, "line_etch_size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EtchSizeEstimator::Choice ch = EtchSizeEstimator::choose(c.line, c.diagonal, c.clearance, c.circle);
        EXPECT_EQ(ch.found, c.found);
        EXPECT_EQ(std::string(ch.name), c.name);
    }
    // 2.5 reference pixels at 20 pixels per unit: 125 thousandths.
    const EtchInfo e = EtchSizeEstimator::result({true, 2.5f, "line_etch_size"}, 20.f, 0.0162f);
    EXPECT_TRUE(e.found);
    EXPECT_FLOAT_EQ(e.etchSize, 125.f);
    EXPECT_FLOAT_EQ(e.pixelSizeY1000, 16.2f);
    // An unusable choice clears the whole result: pixelSizeY1000 is 0 as well, although the pixel
    // size passed in is valid in each case.
    const struct {
        const char* what;
        EtchSizeEstimator::Choice choice;
        float pixelValue;
    } unusable[] = {
        {"pixel value 0", {true, 2.5f, "line_etch_size"}, 0.f},
        {"NaN value", {true, nan, "line_etch_size"}, 20.f},
        {"nothing found", {}, 20.f},
    };
    for (const auto& c : unusable) {
        const EtchInfo u = EtchSizeEstimator::result(c.choice, c.pixelValue, 0.0162f);
        EXPECT_FALSE(u.found) << c.what;
        EXPECT_EQ(u.etchSize, 0.f) << c.what;
        EXPECT_EQ(u.pixelSizeY1000, 0.f) << c.what;
    }
}

namespace {

// The polygon moved inwards by d along its normals: scaled about its centre
// to the radius (half side) 2 area / perimeter less d. Exact for the round
// and square clearances the generated boards draw.
std::vector<cv::Point2f> shrunk(const std::vector<cv::Point2f>& polygon, float d) {
    // For a circle this is the radius (2 * pi r^2 / 2 pi r) and for a square half its side. A
    // square of side 20 has area 400 and perimeter 80, so rho is 10; with d = 4 the scale is 0.6
    // and the side becomes 12. A negative d enlarges. The polygon needs a non-zero area, and d
    // must stay below rho.
    const double rho = 2.0 * cv::contourArea(polygon) / cv::arcLength(polygon, true);
    // The mean of the corners is the centre only when they are spread evenly around it, as on a
    // circle or square.
    cv::Point2f centre(0.f, 0.f);
    for (const cv::Point2f& p : polygon) centre += p;
    centre *= 1.f / static_cast<float>(polygon.size());
    std::vector<cv::Point2f> out;
    for (const cv::Point2f& p : polygon) out.push_back(centre + (p - centre) * static_cast<float>((rho - d) / rho));
    return out;
}

}  // namespace

// A board without a measured line or pad (its windows' items dropped) takes
// the etch from its clearances. Etching eats copper, so it widens a
// clearance: one drawn wider than its polygon is a positive etch, one drawn
// narrower a negative one, by the width difference in reference pixels.
TEST(StageTwoSteps, EtchFromClearancesAloneFollowsTheirWidth) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-clearance");
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), 2);
    // Without items there are no line, diagonal or circle samples, so the choice has to come from
    // the clearances.
    for (OnlineWinInfo& w : flow.context().windows) w.featureItems.clear();
    // A copy, because etchWith empties and refills the very vector this comes from. Each call
    // shrinks the drawn polygons afresh, so the effect of one d does not carry into the next.
    const std::vector<std::vector<cv::Point2f>> drawn = ref.impl->board.clearances;
    // The refill loop below would never end with nothing to copy from.
    ASSERT_FALSE(drawn.empty());
    const float pixelValue = ref.impl->board.pixelValue;

    // d: how much narrower each polygon is than the drawn clearance.
    const auto etchWith = [&](float d) {
        std::vector<std::vector<cv::Point2f>>& polygons = ref.impl->board.clearances;
        polygons.clear();
        // Each clearance as often as the median's ten samples need.
        while (polygons.size() < static_cast<size_t>(EtchSizeEstimator::kMinMedianSamples)) {
            for (const std::vector<cv::Point2f>& p : drawn) polygons.push_back(shrunk(p, d));
        }
        const size_t mark = logMark();
        // Runs just the etch step again on the contours of the finished stage; the flow sees the
        // new polygons because it shares the learn set with ref. The checks are EXPECT because a
        // fatal assertion cannot be used in a lambda that returns a value.
        EXPECT_TRUE(flow.measureEtchSize());
        EXPECT_TRUE(logged(mark, "clearance_etchs")) << d;
        EXPECT_TRUE(flow.stageTwo().etch.found) << d;
        return flow.stageTwo().etch.etchSize;
    };
    const float d = 4.f;
    const float etched = etchWith(d);
    const float thickened = etchWith(-d);
    EXPECT_GT(etched, 0.f);
    EXPECT_LT(thickened, 0.f);
    // The same online contours against polygons 2 d apart in width; within a
    // pixel, as the smoothed outlines are not exact offsets of each other.
    EXPECT_NEAR(etched - thickened, 2 * d / pixelValue * 1000.f, 1.f / pixelValue * 1000.f);
}

// The log of a finished stage two, in order, after the registration lines.
TEST(StageTwoSteps, FinishedStageLogsEveryStepInOrder) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-log");
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    // Set after inputImage, so the log checks below cover the stage alone.
    const size_t mark = logMark();
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), 2);
    std::vector<std::string> lines;
    for (const auto& r : logSince(mark))
        if (r.tag == "learnStageTwo") lines.push_back(r.message);
    const std::vector<std::string> order = {"learn stage two start",
                                            "learn stage two input checked",
                                            "learn stage two align OK",
                                            "learn stage two registrator OK",
                                            "learn stage two filterValidWindows: 4",
                                            "learn stage two color_weight OK",
                                            "learn stage two Binarization OK",
                                            "learn stage two thresh smooth OK",
                                            "learn stage two contourization OK",
                                            "learn stage two microRegistrator OK",
                                            "learn stage two prepare windows OK",
                                            "learn stage two windows detect OK",
                                            "learn stage two finish"};
    // Matches the expected lines as a subsequence: other lines may stand between them, but at
    // stops at the first one missing or out of order, and the failure message names it.
    size_t at = 0;
    for (const std::string& l : lines)
        if (at < order.size() && l == order[at]) ++at;
    EXPECT_EQ(at, order.size()) << "missing or out of order: " << (at < order.size() ? order[at] : "");
    EXPECT_TRUE(errorsSince(mark).empty());
    EXPECT_EQ(flow.stageTwo().status, 2);
    EXPECT_EQ(flow.inspection().windows.size(), flow.context().windows.size());
    EXPECT_EQ(flow.stageTwo().up.minificationScale, flow.algorithmModules().calibrator->up.minificationScale);
}

// A second stage two on the same flow starts from nothing: three detectors,
// as many window results as windows, the same defects.
TEST(StageTwoSteps, RepeatedStageStartsAfresh) {
    // The default options with a seed must give a board with defects; the check for more than 0
    // below keeps the later comparison from passing as 0 against 0.
    board::BoardOptions o;
    o.seed = 5;
    const board::SyntheticBoard b = board::generateBoard(o);
    const PCBOfflineDataRef ref = withStore(b, "store-again");
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), 2);
    const size_t windows = flow.context().windows.size();
    const size_t defects = defectCount(flow.inspection());
    const cv::Mat blob = flow.getSerializedResultStageTwo();
    ASSERT_GT(defects, 0u);
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), 2);
    // A stage that added its detectors to those of the first run would leave six here.
    EXPECT_EQ(flow.algorithmModules().detectors.size(), 3u);
    EXPECT_EQ(flow.context().windows.size(), windows);
    EXPECT_EQ(flow.inspection().windows.size(), windows);
    EXPECT_EQ(defectCount(flow.inspection()), defects);
    // The comparison works element by element and throws if the sizes differ, so a blob of another
    // length fails the test as well.
    EXPECT_EQ(cv::countNonZero(flow.getSerializedResultStageTwo() != blob), 0);
}

// Learn-set faults the window steps meet: each ends as the table says.
TEST(StageTwoSteps, WindowDataFaults) {
    struct Case {
        const char* what;
        std::function<void(PCBOfflineDataImpl&)> change;
        int status;
        const char* line;
    };
    // Losing every window ends in status 4, whether they fail to prepare or their region names no
    // border mask. A first mask beyond the critical image only makes the critical ratio 0, and the
    // stage still finishes with 2.
    const Case cases[] = {
        // The generator keeps such windows, marked invalid; none counts.
        {"no window prepares",
         [](PCBOfflineDataImpl& d) {
             for (LearnWindow& w : d.board.windows) w.ctrlPoints.clear();
         },
         4, "learn stage two filterValidWindows: 0"},
        {"region without a border mask",
         [](PCBOfflineDataImpl& d) {
             for (LearnWindow& w : d.board.windows) w.regionIndex = 99;
         },
         4, "learn stage two not have valid windows"},
        {"first border mask past the critical image",
         [](PCBOfflineDataImpl& d) { d.board.borderMasks.front().origin += cv::Point(5000, 0); }, 2,
         "learn stage two color_weight OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const board::SyntheticBoard b = flowtest::smallBoard();
        const PCBOfflineDataRef ref = withStore(b, std::string("store-") + c.what);
        // Changed after stage one is stored, so the fault meets stage two only. The change edits
        // the learn set in place, which is why each case generates its own board.
        c.change(*ref.impl);
        PCBLearningFlow flow(ref);
        flow.inputImage(b.panel);
        const size_t mark = logMark();
        EXPECT_NO_THROW(flow.learnStageTwo());
        EXPECT_EQ(flow.getStatus(), c.status);
        EXPECT_TRUE(logged(mark, c.line));
        // Running out of windows is reported by status and an ordinary log line, not as an error.
        EXPECT_TRUE(errorsSince(mark).empty());
    }
}

// Here the first learn window names no border mask and the second one
// without pixels; the others are inspected.
TEST(StageTwoSteps, WindowsWithoutABorderMaskAreDropped) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-region");
    std::vector<LearnWindow>& windows = ref.impl->board.windows;
    ASSERT_GE(windows.size(), 3u);
    windows[0].regionIndex = -1;
    std::vector<BorderMask>& masks = ref.impl->board.borderMasks;
    masks.push_back({cv::Point(), cv::Mat()});
    // The empty mask has to be appended first; its index is then the last one. Unlike -1 this
    // index is in range, so it tests the missing pixels and not the lookup.
    windows[1].regionIndex = static_cast<int>(masks.size()) - 1;
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), 2);
    // Dropped windows keep their entry in the result, marked invalid and without defects, so the
    // count still equals that of the learn set.
    ASSERT_EQ(flow.inspection().windows.size(), windows.size());
    for (const WindowResult& w : flow.inspection().windows) {
        const bool dropped = w.window.id == 0 || w.window.id == 1;
        EXPECT_EQ(w.window.valid, !dropped) << w.window.id;
        if (dropped) {
            EXPECT_TRUE(w.featureDefects.empty()) << w.window.id;
        }
    }
}

// A colour the module cannot learn (here: a module for one channel on the
// colour image) ends the stage before the weighted conversion.
TEST(StageTwoSteps, UnlearnedPanelColourEndsTheStage) {
    const board::SyntheticBoard b = flowtest::smallBoard();
    const PCBOfflineDataRef ref = withStore(b, "store-colour");
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), 2);
    ASSERT_EQ(flow.minifiedImage().channels(), 3);
    // Replaced only after a full run, so that everything learnPanelColour reads is already
    // prepared and the channel count is the one thing that does not fit.
    flow.algorithmModules().stretching = std::make_shared<StretchingModuleC1Gray>(StretchingModuleBase::Params());
    // Assigning a cv::Mat shares its pixels, so without the clone the last check would compare the
    // image with itself.
    const cv::Mat gray = flow.context().grayImage.clone();
    const size_t mark = logMark();
    EXPECT_FALSE(flow.learnPanelColour());
    EXPECT_EQ(flow.getStatus(), -14);
    // The module says why, the stage what it means.
    const std::vector<std::string> errors = errorsSince(mark);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.back(), "error: color weight error");
    EXPECT_EQ(cv::countNonZero(flow.context().grayImage != gray), 0);
}
