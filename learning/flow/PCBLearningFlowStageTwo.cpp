/*
 * Runs stage two as a chain of bool steps in which the first false ends the stage with the status
 * that step set. The stored stage-one corner match anchors an offset registrator, which supports
 * the align matching and then predicts where the registration targets lie; the matched pairs feed
 * a mapper that yields the overlap of the two images. Steps hand over their results through ctx,
 * modules and stageTwoResult rather than arguments, so they work only in the order runStageTwo
 * gives them.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/offlinedata/PCBOfflineData2.h"
#include "platform/zfilelog/ZFilelog.h"
#include "learning/align/AlignMatcher.h"
#include "learning/calibration/Calibrator.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageTwoOfflineDataAccessor.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "ZPCBAlgorithm/Registration/ValidOverlapRects.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

// Stage two: checks, the stored stage-one status, the learn parameters, the
// gray conversion, calibration, alignment and registration here; windows,
// panel colour and binarisation in PCBLearningFlowStageTwoWindows.cpp;
// contours, micro registration, detection and the etch size in
// PCBLearningFlowStageTwoDetection.cpp.
void PCBLearningFlow::learnStageTwo() {
    stageTwoResult = StageTwoResult();
    clearStageTwo();
    beginStage(kStageTwo);
    runStageTwo();
    // Copied however the run ended, so a stage that stopped early still stores its status beside
    // the fields it had filled.
    stageTwoResult.status = status;
}

// Groups with the same name add up in one entry, at the place of the first: the three "windows"
// groups give one time, listed before "binarization". A group that returns false is still
// recorded.
template <class Steps>
bool PCBLearningFlow::timed(const char* name, Steps&& steps) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = steps();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (StepTime& t : stepTimes) {
        if (t.name == name) {
            t.seconds += seconds;
            return ok;
        }
    }
    stepTimes.push_back({name, seconds});
    return ok;
}

void PCBLearningFlow::clearStageTwo() {
    stepTimes.clear();
    ctx.windows.clear();
    modules.detectors.clear();
    inspectResult = OrvalisResult();
}

void PCBLearningFlow::runStageTwo() {
    // The order decides which status is reported when several things are missing: without both an
    // image and reference targets, the stage ends with -2, not -3.
    if (!checkLearnSet() || !checkCalibration() || !checkImage() || !checkReferenceData()) return;
    PCBOfflineDataRef resultSet;
    if (!openResultDataSet(PCBOfflineDataRef::StageTwoSet, resultSet)) return;
    StageOneResult storedOne;
    {
        PCBLearnStageTwoOfflineDataAccessor accessor(resultSet);
        // Copied by value, because the accessor ends with this block while the result is needed
        // below.
        storedOne = *accessor.getStageOneResult();
    }
    // Only a finished stage one anchors this stage; its errors pass through,
    // while 0 and 1 (what a reset or an interrupted stage one leaves) are no
    // result at all.
    const char* const loadError = "error: load learn stage one result error";
    if (!checkStoredStatus(storedOne.status, loadError, true)) return;
    // Each step needs the one before: the parameters choose the stretching module, the module
    // makes the gray image, and alignment uses that image together with the calibrator's pixel
    // size.
    if (!timed("alignment", [&] {
            return buildParams(storedOne) && schedule() && convertToGray() && readCalibration() && alignTargets();
        }))
        return;
    if (!timed("registration", [&] { return registerTargets() && registerComplement(); })) return;
    if (!timed("windows", [&] { return generateWindows(); })) return;
    if (!timed("binarization", [&] { return learnPanelColour() && binarizeImage(); })) return;
    // Each window step may drop windows; with none left the stage ends as
    // window generation does.
    if (!timed("windows", [&] { return contourizeWindows() && windowsRemain(); })) return;
    if (!timed("micro registration", [&] { return microRegister() && windowsRemain(); })) return;
    if (!timed("windows", [&] { return prepareWindows() && windowsRemain(); })) return;
    if (!timed("detection", [&] { return detectDefects() && windowsRemain() && measureEtchSize(); })) return;
    // Reached only when every group passed, so a stage that ended early carries neither value in
    // its result.
    stageTwoResult.up = modules.calibrator->up;
    stageTwoResult.down = modules.calibrator->down;
    finishStage();
}

// Every code not listed, success included, becomes InputChecked, which alignTargets takes as
// permission to go on. A new failure code in the matcher therefore needs its own case here, or it
// would count as success.
int PCBLearningFlow::alignStatus(int code) {
    switch (code) {
        case AlignMatcher::NoTargets: return NoAlignTargets;
        case AlignMatcher::TooFewMatched: return AlignMatchFailed;
        case AlignMatcher::OutOfView: return AlignOutOfView;
        default: return InputChecked;
    }
}

bool PCBLearningFlow::openResultDataSet(int kind, PCBOfflineDataRef& resultSet) {
    return guarded(DataInvalid, "result data", [&] {
        PCBOfflineData2 store(ref.path3.c_str(), ref.path1.c_str(), ref.path2.c_str());
        // Any kind other than StageTwoSet opens the stage-three set. resultSet is assigned before
        // it is checked, so the caller must not use it after a false return.
        resultSet = kind == PCBOfflineDataRef::StageTwoSet ? store.getOfflineData4LearnStageTwo(ref.id)
                                                           : store.getOfflineData4LearnStageThree(ref.id);
        return (resultSet.valid() && resultSet.kind == kind) || fail(DataInvalid, "error: learn result data invalid");
    });
}

bool PCBLearningFlow::checkStoredStatus(int storedStatus, const char* message, bool requireFinished) {
    // The earlier stage's own failure becomes this stage's status; a reset
    // (0) is no result at all, and must not leave this stage looking reset.
    if (storedStatus == Reset) return fail(DataInvalid, message);
    if (storedStatus < 0) return fail(storedStatus, message);
    // With requireFinished, a stored 2 passes, while 1 or 3 ends the stage with -16; without it,
    // every positive status passes. A stored -5 has already been passed on unchanged above.
    return !requireFinished || storedStatus == Finished || fail(DataInvalid, message);
}

bool PCBLearningFlow::alignTargets() {
    return guarded(AlignMatchFailed, "alignment", [&] {
        OffsetRegistrator::Params op;
        {
            PCBLearnOfflineDataAccessor accessor(ref);
            // Turns pixels per length unit into length per pixel: 40 gives 0.025.
            op.refPixelSize = 1.f / accessor.getBoardInfo()->pixelValue;
        }
        op.pixelSize = modules.calibrator->getPixelSize();
        op.anchor = ctx.params.refMatch;
        modules.offsetRegistrator = std::make_shared<OffsetRegistrator>(op);
        modules.alignMatcher = std::make_shared<AlignMatcher>(AlignMatcher::Params());
        AlignMatcher::Debug debug(true);
        PCBLearnOfflineDataAccessor accessor(ref);
        // The matcher gets a plain pointer to the registrator that modules owns.
        // predictRegistrationTargets reads the same object later, so it must not be replaced in
        // between.
        const AlignMatcher::Result result = modules.alignMatcher->match(
            accessor.getReferenceTargets()->targets, ctx.grayImage, modules.offsetRegistrator.get(), debug);
        switch (alignStatus(result.code)) {
            case NoAlignTargets:
                return fail(NoAlignTargets, "error: learn stage two align have no targets");
            case AlignMatchFailed:
                return fail(AlignMatchFailed, "error: learn stage two align match failed");
            case AlignOutOfView:
                ZFilelog::put(stage->tag, "info: learn stage two align out of view");
                // Out of view stops the stage without counting as an error: the line is logged as
                // info and the status is positive, yet false is returned so that no later step
                // runs.
                status = AlignOutOfView;
                return false;
            default:
                ZFilelog::put(stage->tag, "learn stage two align OK");
                return true;
        }
    });
}

std::vector<TargetInitValue> PCBLearningFlow::predictRegistrationTargets() const {
    size_t n = 0;
    {
        PCBLearnOfflineDataAccessor accessor(ref);
        n = accessor.getRegistrationTargets()->targets.size();
    }
    std::vector<TargetInitValue> values(n);
    // refLoc is given at the registrator's scale, and dividing by it undoes that: at scale 0.5,
    // (100, 40) becomes (200, 80). The scale is above zero here, since buildParams refuses any
    // other.
    const float s = ctx.params.registratorParams.scale;
    const OffsetRegistrator& offsets = *modules.offsetRegistrator;
    // An exception must not leave an OpenMP loop body, or the program terminates. The first one is
    // kept here, under the critical section, and rethrown after the loop, where the guard in
    // registerTargets turns it into -5.
    std::exception_ptr failure;
#pragma omp parallel for schedule(static)
    // Each iteration writes only its own element of the presized vector, so the results need no
    // lock and keep the order of the targets.
    for (long i = 0; i < static_cast<long>(n); ++i) {
        try {
            PCBLearnOfflineDataAccessor accessor(ref);
            const cv::Point loc = accessor.getRegistrationTargets()->targets[i].refLoc;
            cv::Point2f q;
            cv::Point err;
            offsets.mapRefToOnline(cv::Point2f(loc.x / s, loc.y / s), q, err);
            values[i] = TargetInitValue(cv::Point(cvRound(q.x), cvRound(q.y)), err);
        } catch (...) {
#pragma omp critical(predictRegistrationTargetsFailure)
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return values;
}

bool PCBLearningFlow::registerTargets() {
    return guarded(AlignMatchFailed, "registration", [&] {
        // Set before the registrator is built from this block, and kept in ctx so that
        // registerComplement works with the same pixel size.
        ctx.params.registratorParams.onlinePixelSize = modules.calibrator->getPixelSize().y;
        modules.registrator = std::make_shared<Registrator>(ctx.params.registratorParams);
        const std::vector<TargetInitValue> initValues = predictRegistrationTargets();
        Registrator::DebugInfo debug;
        cv::Rect refRect;
        {
            PCBLearnOfflineDataAccessor accessor(ref);
            const std::vector<RefTarget>& targets = accessor.getRegistrationTargets()->targets;
            // The core library refuses both cases by throwing; say so first.
            if (targets.empty()) return fail(AlignMatchFailed, "error: learn stage two registration have no targets");
            // initValues[i] belongs to targets[i]; both come from the same list, and its order
            // must not change between the two reads.
            modules.registrator->registerTargets(ctx.grayImage, targets, initValues, debug);
            refRect = cv::Rect(cv::Point(), accessor.getReferenceImage()->image.size());
        }
        const std::vector<PairedTarget> pairs = modules.registrator->getPairedTargets();
        // Stored before the empty check, so a failed match leaves its empty list in the result.
        stageTwoResult.registrationPairs = OptionalValue<std::vector<PairedTarget>>(pairs);
        if (pairs.empty()) return fail(AlignMatchFailed, "error: learn stage two registration match failed");
        RegistrationMapper::Params mp;
        mp.minDistScale = 768.0;
        modules.mapper = std::make_shared<RegistrationMapper>(mp);
        modules.mapper->addTargets(pairs);
        // Computed from the first registration's pairs alone; registerComplement adds pairs to the
        // mapper later and leaves these rectangles as they are.
        validOverlapRects(*modules.mapper, cv::Rect(cv::Point(), ctx.grayImage.size()), refRect, ctx.onlineValidRect,
                          ctx.refValidRect);
        const cv::Rect2f& o = ctx.onlineValidRect;
        const cv::Rect2f& r = ctx.refValidRect;
        std::printf("[%g x %g from (%g, %g)] [%g x %g from (%g, %g)]\n", o.width, o.height, o.x, o.y, r.width,
                    r.height, r.x, r.y);
        ZFilelog::put(stage->tag, "learn stage two registrator OK");
        return true;
    });
}

bool PCBLearningFlow::registerComplement() {
    return guarded(AlignMatchFailed, "complement registration", [&] {
        PCBLearnOfflineDataAccessor accessor(ref);
        const std::vector<RefTarget>& targets = accessor.getComplementTargets()->targets;
        // Complement targets are optional, so an empty list is a success and the mapper stays as
        // registerTargets left it.
        if (targets.empty()) return true;
        // A local object that starts from the first registration and goes when the step ends;
        // modules.registrator keeps the first one.
        Registrator complement(ctx.params.registratorParams);
        Registrator::DebugInfo debug;
        complement.registerTargetsFromBase(ctx.grayImage, targets, *modules.registrator, debug);
        const std::vector<PairedTarget> pairs = complement.getPairedTargets();
        // Also logged when no complement target was paired; the stage then goes on with the first
        // registration's pairs.
        ZFilelog::put(stage->tag, "learn stage two complement match OK");
        // These pairs refine the mapper only; the result keeps the first registration's.
        if (!pairs.empty()) modules.mapper->addTargets(pairs);
        return true;
    });
}
