/*
 * Places the learn windows of the board in the online image, learns the colour weighting and gray
 * statistics of the panel, and turns the gray image into the threshold map and binary image that
 * contouring reads. generateWindows and learnPanelColour need modules.mapper, and binarizeImage
 * needs the panel statistics and the converted gray image that learnPanelColour leaves behind.
 * Learned values collect in stageTwoResult, while the parameters actually applied go into
 * ctx.params.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/flow/LearnParamBuilder.h"
#include "learning/stretching/StretchingModuleBase.h"
#include "pipeline/windows/OnlineWinInfoGenerator.h"
#include "pipeline/windows/Smoothing.h"
#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/zfilelog/ZFilelog.h"
#include "ZPCBAlgorithm/Binarization/BinarizationResult.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "ZPCBAlgorithm/Stretching/PanelColorInfo.h"
#include "ZPCBAlgorithm/Stretching/PanelStats.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

bool PCBLearningFlow::generateWindows() {
    return guarded(ScheduleFailed, "window generation", [&] {
        OnlineWinInfoGenerator::Params gp;
        gp.padding = ctx.params.binarizationParams.padding;
        gp.margin = ctx.params.contourizationParams.margin;
        PCBLearnOfflineDataAccessor accessor(ref);
        // The bounds are those of the reference image, not of the online image.
        gp.imageRect = cv::Rect(cv::Point(), accessor.getReferenceImage()->image.size());
        modules.winInfoGenerator = std::make_shared<OnlineWinInfoGenerator>(gp);
        modules.winInfoGenerator->generate(accessor.getBoardInfo()->windows, *modules.mapper, ctx.onlineValidRect,
                                           ctx.refValidRect, 0.f, ctx.windows);
        // The generator keeps windows it could not prepare, marked invalid.
        ZFilelog::put(stage->tag, "learn stage two filterValidWindows: " + std::to_string(validWindowCount()));
        return windowsRemain();
    });
}

// Counted anew on each call, because steps clear the valid flag as they go and a stored tally
// would go stale.
long PCBLearningFlow::validWindowCount() const {
    return std::count_if(ctx.windows.begin(), ctx.windows.end(), [](const OnlineWinInfo& w) { return w.trans.valid; });
}

bool PCBLearningFlow::windowsRemain() {
    // fail runs only when the count is zero, and its return value then becomes the result.
    return validWindowCount() > 0 || fail(NoValidWindows, "learn stage two not have valid windows");
}

// Share of critical pixels, 0 to 1, under the first border mask; further masks are not considered.
// Without a mask, or with one lying wholly outside the image, the result is 0.
float PCBLearningFlow::criticalRatio(const std::vector<BorderMask>& borderMasks, const cv::Mat& critical) {
    if (borderMasks.empty()) return 0.f;
    const BorderMask& e = borderMasks.front();
    const cv::Rect placed(e.origin, e.mask.size());
    const cv::Rect inside = placed & cv::Rect(cv::Point(), critical.size());
    if (inside.empty()) return 0.f;
    // cv::mean needs a mask as large as the image part, so the mask is cut to the same overlap in
    // its own coordinates. An origin of (-5, 0) with a 100 x 50 mask leaves 95 x 50 at image (0,
    // 0), which is mask position (5, 0).
    const cv::Mat mask = e.mask(inside - e.origin);
    // If a quarter of the masked pixels are 255 and the others 0, the mean is 63.75 and the ratio
    // 0.25. A mask without set pixels gives 0.
    return static_cast<float>(cv::mean(critical(inside), mask)[0] / 255.0);
}

bool PCBLearningFlow::learnPanelColour() {
    return guarded(ScheduleFailed, "panel colour", [&] {
        PCBLearnOfflineDataAccessor accessor(ref);
        const cv::Mat& critical = accessor.getCriticalImage()->image;
        const cv::Mat& refImage = accessor.getReferenceImage()->image;
        const float ratio = criticalRatio(accessor.getBoardInfo()->borderMasks, critical);
        std::printf("critical_ratio: %g\n", ratio);
        PanelColorInfo colour;
        // The outcome stays in a local variable and is reported as ColorWeightError, whereas the
        // two later calls put their own code into status.
        const int learned = modules.stretching->learnPanelColor(minified, ctx.grayImage, refImage, critical, ratio,
                                                                modules.mapper.get(), colour);
        // Without a learned colour the weighted conversion would divide by a
        // zero conductor level.
        if (learned != InputChecked) return fail(ColorWeightError, "error: color weight error");
        ZFilelog::put(stage->tag, "image conductor red light " + std::to_string(colour.conductorGL));
        ZFilelog::put(stage->tag, "image conductor red light " + std::to_string(colour.conRgb[0]));
        int conductorGL = 0;
        // Replaces ctx.grayImage with the weighted conversion. The statistics below and the later
        // binarization must see this image, so the order matters.
        status = modules.stretching->convertToGray(minified, colour.weight, ctx.grayImage, conductorGL);
        ZFilelog::put(stage->tag, "image conductor light " + std::to_string(conductorGL));
        if (status != InputChecked) return false;
        PanelStats stats;
        status = modules.stretching->calcPanelStats(ctx.grayImage, refImage, modules.mapper.get(), stats);
        if (status != InputChecked) return false;
        // Stored only after all three calls succeeded, so a failure leaves the earlier colour
        // results in place.
        stageTwoResult.colorWeight = colour.weight;
        stageTwoResult.panelStats = stats;
        stageTwoResult.conRgb = colour.conRgb;
        stageTwoResult.lamRgb = colour.lamRgb;
        return true;
    });
}

// With conductor 180 and laminate peak 60, low 40 and median 50, the middle is 120, the laminate
// low level 45 and the gray levels run from 40 to 120.
PCBLearningFlow::LearnedLevels PCBLearningFlow::learnLevels(const HistStats& h) {
    LearnedLevels l;
    Binarization::Params& b = l.binarization;
    // Sums in integers, halves in double.
    const double midLevel = (h.conductorGL + h.lamPeakGL) / 2.0;
    b.maxLowThresh = h.lamHighGL + 15;
    b.maxMidThresh = midLevel;
    b.laminateLowGrayLevel = (h.lamMedianGL + h.lamLowGL) / 2.0;
    b.laminateHighGrayLevel = h.lamPeakGL;
    b.conductorGrayLevel = midLevel;
    l.grayLevels.low = h.lamLowGL;
    // The upper level stays at least 20 below the conductor. The cap takes over when conductor and
    // laminate peak are less than 40 apart: 100 and 80 have their middle at 90, but the level
    // becomes 80.
    l.grayLevels.high = std::min(midLevel, static_cast<double>(h.conductorGL - 20));
    return l;
}

void PCBLearningFlow::applyLevels(const Binarization::Params& learned, const OfflineLearnParams& offline,
                                  Binarization::Params& b) {
    // Copied field by field, so other parameters in b, such as the padding, keep their values.
    b.laminateLowGrayLevel = learned.laminateLowGrayLevel;
    b.maxLowThresh = learned.maxLowThresh;
    b.laminateHighGrayLevel = learned.laminateHighGrayLevel;
    b.maxMidThresh = learned.maxMidThresh;
    b.conductorGrayLevel = learned.conductorGrayLevel;
    // Offline values replace learned ones only where they are present. The floors come last, so
    // they work on the merged values.
    if (offline.laminateLow.has) b.laminateLowGrayLevel = offline.laminateLow.value();
    if (offline.binarizationParam3.has) b.maxLowThresh = offline.binarizationParam3.value();
    if (offline.laminateHigh.has) b.laminateHighGrayLevel = offline.laminateHigh.value();
    if (offline.binarizationParam4.has) b.maxMidThresh = offline.binarizationParam4.value();
    applyBinarizationFloors(b);
}

bool PCBLearningFlow::binarizeImage() {
    return guarded(ScheduleFailed, "binarization", [&] {
        const LearnedLevels levels = learnLevels(stageTwoResult.panelStats.histStats);
        // Holds the levels as learned; offline overrides and floors go only into ctx.params below.
        stageTwoResult.binarization = levels.binarization;
        stageTwoResult.grayLevels = levels.grayLevels;
        // An empty range between the levels cannot be used. Conductor 70 with laminate peak 62 and
        // low 50 gives a high of min(66, 50) = 50, which is not above the low, so the step fails.
        if (levels.grayLevels.low >= levels.grayLevels.high) return fail(ColorWeightError, "error: color weight error");
        ZFilelog::put(stage->tag, "learn stage two color_weight OK");
        stageTwoResult.colorMode = ctx.params.stretchingParams.mode;
        stageTwoResult.gainBias = ctx.params.stretchingParams.gainBias;
        PCBLearnOfflineDataAccessor accessor(ref);
        applyLevels(levels.binarization, *accessor.getLearnParams(), ctx.params.binarizationParams);

        const cv::Mat& refImage = accessor.getReferenceImage()->image;
        {
            // The inner scope releases the binarizer and the rest of its result before smoothing;
            // only the threshold map is kept.
            const Binarization binarization(ctx.params.binarizationParams);
            ctx.thresholdMap = binarization.binarize(ctx.grayImage, refImage, modules.mapper.get()).bluredThreshMat;
        }
        ZFilelog::put(stage->tag, "learn stage two Binarization OK");

        Smoothing::Params sp;
        sp.padding = ctx.params.binarizationParams.padding;
        modules.smoothing = std::make_shared<Smoothing>(sp);
        const cv::Rect2f& v = ctx.onlineValidRect;
        const cv::Rect valid(cvRound(v.x), cvRound(v.y), cvRound(v.width), cvRound(v.height));
        modules.smoothing->preparePieces(accessor.getBoardInfo()->thresholdRecords, modules.mapper.get(), valid);
        // Source and destination are the same map, so the unsmoothed thresholds are not kept.
        modules.smoothing->smooth(&ctx.thresholdMap, &ctx.thresholdMap, 2);
        // Has to follow smoothing, since it compares with the final thresholds. Equality counts as
        // set: against a threshold of 120, gray 120 becomes 255 and 119 becomes 0.
        cv::compare(ctx.grayImage, ctx.thresholdMap, ctx.binaryImage, cv::CMP_GE);
        ZFilelog::put(stage->tag, "learn stage two thresh smooth OK");
        return true;
    });
}
