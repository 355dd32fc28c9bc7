/*
 * Finds the panel's corner target in the gray image and decides whether the image has the expected
 * polarity. After the checks and the gray conversion, the same alignment pass runs twice over
 * ctx.grayImage, first normal and then inverted, and judgeAlignment compares the scores. The
 * normal pass supplies the match that is stored. Each pass that has a corner target replaces the
 * registrator and matcher in modules, so the inverted pass leaves its own there.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "platform/offlinedata/AlignTargets.h"
#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/zfilelog/ZFilelog.h"
#include "learning/align/AlignMatcher.h"
#include "learning/calibration/Calibrator.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/align/TargetMatch.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <memory>

void PCBLearningFlow::learnStageOne() {
    // Reset before anything can fail, so a run that stops early does not carry values from the
    // previous one.
    stageOneResult = StageOneResult();
    beginStage(kStageOne);
    runStageOne();
    // Runs after every return path of runStageOne, so the result also records the status of a
    // failed run.
    stageOneResult.status = status;
}

void PCBLearningFlow::runStageOne() {
    if (!checkLearnSet() || !checkCalibration() || !checkReferenceData() || !checkImage()) return;
    // The order matters: schedule reads the parameters buildParams stored, and convertToGray uses
    // the module schedule created.
    if (!buildParams(StageOneResult()) || !schedule() || !convertToGray() || !readCalibration()) return;

    float refPixelSize = 0.f;
    {
        PCBLearnOfflineDataAccessor accessor(ref);
        // The reciprocal of the board's pixel value: 0.5 gives 2.
        refPixelSize = 1.f / accessor.getBoardInfo()->pixelValue;
    }
    // Set ahead of the AlignNone test, so a station without alignment still delivers these two
    // fields and finishes, with the match and calibration fields left at their defaults.
    stageOneResult.xOffset = modules.calibrator->getXOffset();
    stageOneResult.imageCols = minified.cols;
    const int alignType = modules.calibrator->getAlignType(ref.id);
    if (alignType == AlignNone) {
        finishStage();
        return;
    }

    AlignPass normal, inverted;
    if (!alignPass(alignType, false, refPixelSize, normal) || !alignPass(alignType, true, refPixelSize, inverted))
        return;
    if (!judgeAlignment(normal, inverted)) return;
    stageOneResult.match = normal.pair;
    stageOneResult.up = modules.calibrator->up;
    stageOneResult.down = modules.calibrator->down;
    stageOneResult.refPixelSize = refPixelSize;
    char line[96];
    std::snprintf(line, sizeof(line), "refLoc: %f, %f", normal.pair.online.x, normal.pair.online.y);
    ZFilelog::put(stage->tag, line);
    finishStage();
}

bool PCBLearningFlow::alignPass(int alignType, bool invert, float refPixelSize, AlignPass& pass) {
    return guarded(AlignMatchFailed, "alignment", [&] {
        PCBLearnOfflineDataAccessor accessor(ref);
        const AlignTargetSet& targets = accessor.getReferenceTargets()->targets;
        const CornerTarget* corner = Calibrator::getCornerTarget(targets, alignType);
        if (corner == nullptr) {
            // Nothing anchors the pass: it scores 0.
            ZFilelog::put(stage->tag, "warning: no corner target for align type " + std::to_string(alignType));
            // Not an error in itself, but the corner score stays 0, and judgeAlignment turns that
            // into TopLeftMatchFailed for the normal pass.
            return true;
        }
        pass.pair.ref = cv::Point2f(corner->loc);
        pass.cornerScore = matchCornerTarget(*corner, ctx.grayImage, pass.pair.online, false, invert);

        OffsetRegistrator::Params op;
        op.refPixelSize = refPixelSize;
        op.pixelSize = modules.calibrator->getPixelSize();
        op.anchor = pass.pair;
        modules.offsetRegistrator = std::make_shared<OffsetRegistrator>(op);

        AlignMatcher::Params ap;
        ap.scale = 4;
        ap.pyramid = {4};
        ap.invert = invert;
        cv::Mat small;
        // The factor 0.25 mirrors ap.scale = 4, so the two have to change together; a gray image
        // 4000 pixels wide is matched at 1000.
        cv::resize(ctx.grayImage, small, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
        modules.alignMatcher = std::make_shared<AlignMatcher>(ap);
        AlignMatcher::Debug debug(false);
        PCBLearnOfflineDataAccessor matchAccessor(ref);
        const AlignMatcher::Result result = modules.alignMatcher->match(
            matchAccessor.getReferenceTargets()->targets, small, modules.offsetRegistrator.get(), debug);
        // Written just for a full match, so 0 remains the mark of a pass that did not match.
        if (result.code == AlignMatcher::Matched) pass.alignScore = result.scoreSum;
        return true;
    });
}

bool PCBLearningFlow::judgeAlignment(const AlignPass& normal, const AlignPass& inverted) {
    // The normal pass anchors everything that follows, so it must have found the corner.
    if (!(normal.cornerScore > 0.f)) return fail(TopLeftMatchFailed, "error: targets top left match error");
    // The exact comparison with 0 works because an unmatched pass keeps its initial score.
    if (normal.alignScore == 0.f && inverted.alignScore == 0.f) return fail(AlignMatchFailed, "error: targets match error");
    // Scores of 3 normal and 5 inverted end here; equal scores count as normal polarity.
    if (inverted.alignScore > normal.alignScore) return fail(PolarityInversion, "error: polarity inversion");
    return true;
}
