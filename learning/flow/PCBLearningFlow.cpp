/*
 * Takes the panel image and supplies the steps that the learning stages chain together: input
 * checks, parameter building, gray conversion, calibration and the shared logging and status
 * handling. inputImage leaves a minified copy that checkImage, schedule and convertToGray read
 * later. A stage calls beginStage first, since the steps log through the stage pointer it sets,
 * and finishStage last. In between, each step returns false after setting the status that ends the
 * stage, so steps can be joined with short-circuit operators.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/zfilelog/ZFilelog.h"
#include "learning/calibration/Calibrator.h"
#include "learning/calibration/Minifier.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/results/ResultBlob.h"
#include "learning/flow/LearnParamBuilder.h"
#include "learning/stretching/StretchingModuleC1Gray.h"
#include "learning/stretching/StretchingModuleC3Gray.h"
#include "learning/stretching/StretchingModuleColor.h"

#include <memory>

const PCBLearningFlow::StageLines PCBLearningFlow::kStageOne = {
    "learnStageOne", "learn stage one start", "learn stage one input checked", "learn stage one finish"};
const PCBLearningFlow::StageLines PCBLearningFlow::kStageTwo = {
    "learnStageTwo", "learn stage two start", "learn stage two input checked", "learn stage two finish"};
const PCBLearningFlow::StageLines PCBLearningFlow::kStageThree = {
    "learnStageThree", "learn stage three start", "learn stage three input checked", "learn stage three finish"};

PCBLearningFlow::PCBLearningFlow(const PCBOfflineDataRef& ref) : ref(ref) {}

PCBLearningFlow::~PCBLearningFlow() = default;

void PCBLearningFlow::inputImage(const cv::Mat& host) {
    const char* const tag = "inputImage";
    {
        // This accessor lives just for the validity test and is gone before the next one is made.
        const PCBLearnOfflineDataAccessor accessor(ref);
        if (!accessor.valid()) {
            ZFilelog::put(tag, "error: offline data invalid");
            status = DataInvalid;
            return;
        }
    }
    try {
        PCBLearnOfflineDataAccessor accessor(ref);
        const CCDCalibrationInfo& ccd = *accessor.getCCDCalibrationInfo();
        const Calibrator calibrator(ccd.stationJson, ccd.ccdJson);
        if (!calibrator.ok()) {
            ZFilelog::put(tag, "error: calibration invalid: " + calibrator.failure());
            status = CalibrationMissing;
            return;
        }
        Minifier::Params mp;
        mp.scale = calibrator.getMinificationScale();
        cv::Mat small;
        if (host.empty() && mp.scale > 1) {
            // Nothing to reduce; the image is as absent as it is at scale 1.
            image = host;
            minified = cv::Mat();
            ZFilelog::put(tag, "error: inputImage is empty");
            status = ImageEmpty;
            return;
        }
        // An image the minifier refuses still replaces the earlier one: no
        // later stage may learn the earlier panel in its place.
        image = host;
        // The minifier writes to a local and minified takes it over after the call has returned.
        // If minify throws, minified is still empty and checkImage stops the next stage.
        minified = cv::Mat();
        Minifier(mp).minify(host, small);
        minified = small;
    } catch (const std::exception& e) {
        ZFilelog::put(tag, failureLine("minify", e.what()));
        status = ImageEmpty;
    }
}

bool PCBLearningFlow::initSchedule(const LearnParams& params) {
    const char* const tag = "initSchedule";
    const int n = minified.channels();
    const StretchingModuleBase::Params& sp = params.stretchingParams;
    struct Mode {
        int channels;
        const char* name;
    };
    Mode mode{};
    // An unknown mode is turned away here, before modules.stretching is touched. That is why the
    // second switch can let its default stand for C1_GRAY_BIAS; a new mode needs a case in both.
    switch (sp.mode) {
        case RED_GREEN: mode = {3, "RED_GREEN"}; break;
        case C3_GRAY_BIAS: mode = {3, "C3_GRAY_BIAS"}; break;
        case C1_GRAY_BIAS: mode = {1, "C1_GRAY_BIAS"}; break;
        default:
            ZFilelog::put(tag, "error: invalid stretching mode");
            return false;
    }
    const bool fits = n == mode.channels;
    // A mismatch does not return at once: a one-channel image with RED_GREEN (1 against 3) is
    // logged, the colour module is still created, and the method then returns false.
    if (!fits) {
        ZFilelog::put(tag, "error: image channels is " + std::to_string(n) + ", but stretching mode is " + mode.name);
    }
    switch (sp.mode) {
        case RED_GREEN: modules.stretching = std::make_shared<StretchingModuleColor>(sp); break;
        case C3_GRAY_BIAS: modules.stretching = std::make_shared<StretchingModuleC3Gray>(sp); break;
        default: modules.stretching = std::make_shared<StretchingModuleC1Gray>(sp); break;
    }
    return fits;
}

// Encodes the result as it stands: a default StageOneResult before the first run, or, after a run
// that stopped early, the fields filled so far with the status that ended it.
cv::Mat PCBLearningFlow::getSerializedResultStageOne() const { return ResultBlob::encode(ref, stageOneResult); }

cv::Mat PCBLearningFlow::getSerializedResultStageTwo() const { return ResultBlob::encode(ref, stageTwoResult); }

cv::Mat PCBLearningFlow::getSerializedResultStageThree() const { return ResultBlob::encode(ref, stageThreeResult); }

void PCBLearningFlow::beginStage(const StageLines& lines) {
    // Keeps the address, not a copy, so the lines must outlive the stage; the static kStage
    // constants do.
    stage = &lines;
    // Clears whatever status an earlier stage or inputImage left behind.
    status = Reset;
    ZFilelog::put(stage->tag, stage->start);
}

// The constant false lets a check end with "return ok || fail(...)", where the right side runs
// just when the check did not hold.
bool PCBLearningFlow::fail(int failStatus, const std::string& message) {
    ZFilelog::put(stage->tag, message);
    status = failStatus;
    return false;
}

// For step "minify" and the text "bad size\nin resize\n", both line breaks become spaces and the
// trailing one is trimmed, giving "error: minify: bad size in resize".
std::string PCBLearningFlow::failureLine(const char* step, const std::string& what) {
    // OpenCV's messages span lines; the log keeps one line per failure.
    std::string line = std::string("error: ") + step + ": " + what;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Goes before the other checks, because they dereference the accessor's block pointers without
// testing them.
bool PCBLearningFlow::checkLearnSet() {
    const PCBLearnOfflineDataAccessor accessor(ref);
    return accessor.valid() || fail(DataInvalid, "error: offline data invalid");
}

bool PCBLearningFlow::checkCalibration() {
    return guarded(CalibrationMissing, "calibration", [&] {
        PCBLearnOfflineDataAccessor accessor(ref);
        const CCDCalibrationInfo& ccd = *accessor.getCCDCalibrationInfo();
        // Tested before the values are parsed, so a block that was not loaded is reported as such
        // and not as invalid calibration values.
        if (!ccd.loaded) return fail(CalibrationMissing, "error: need to invoke Orvalis4Learn::loadCCDCalibrationInfo first");
        // This calibrator serves the check alone and is dropped; readCalibration builds the one
        // the later steps use.
        const Calibrator calibrator(ccd.stationJson, ccd.ccdJson);
        return calibrator.ok() || fail(CalibrationMissing, "error: calibration invalid: " + calibrator.failure());
    });
}

bool PCBLearningFlow::checkReferenceData() {
    bool loaded = false;
    {
        PCBLearnOfflineDataAccessor accessor(ref);
        // One message covers the three blocks: the first one not loaded ends the test, and the log
        // does not tell which it was.
        loaded = accessor.getBoardInfo()->loaded && accessor.getReferenceTargets()->loaded &&
                 accessor.getRegistrationTargets()->loaded;
    }
    return loaded || fail(ReferenceMissing, "error: need to invoke OrvalisImpl::loadReferenceData first");
}

bool PCBLearningFlow::checkImage() {
    // An empty minified copy stands for several cases alike: no image given yet, an empty one, or
    // one the minifier refused.
    return !minified.empty() || fail(ImageEmpty, "error: inputImage is empty");
}

bool PCBLearningFlow::buildParams(const StageOneResult& storedStageOne) {
    return guarded(ParamsInvalid, "learn params", [&] {
        PCBLearnOfflineDataAccessor accessor(ref);
        const double pixelValue = accessor.getBoardInfo()->pixelValue;
        // ctx.params is overwritten before its valid flag is tested, so a refused set replaces the
        // previous one. Stage one passes a default StageOneResult here, stage three the stored
        // one.
        ctx.params = buildLearnParams(*accessor.getLearnParams(), storedStageOne, pixelValue);
        if (!ctx.params.valid) return fail(ParamsInvalid, "error: learn params error");
        ZFilelog::put(stage->tag, stage->inputChecked);
        // convertToGray compares the module's result with this same value to decide whether the
        // stage goes on.
        status = InputChecked;
        return true;
    });
}

bool PCBLearningFlow::schedule() {
    return guarded(ScheduleFailed, "initSchedule", [&] {
        // initSchedule logs the cause under its own tag; fail then adds the stage's line and sets
        // the status.
        return initSchedule(ctx.params) || fail(ScheduleFailed, "error: initSchedule failed");
    });
}

bool PCBLearningFlow::convertToGray() {
    return guarded(ScheduleFailed, "convertToGray", [&] {
        // Needs the module that schedule created. Any result other than InputChecked ends the
        // stage with that result as its status, without going through fail.
        status = modules.stretching->convertToGray(minified, ctx.grayImage);
        return status == InputChecked;
    });
}

bool PCBLearningFlow::readCalibration() {
    return guarded(CalibrationMissing, "calibration", [&] {
        PCBLearnOfflineDataAccessor accessor(ref);
        const CCDCalibrationInfo& ccd = *accessor.getCCDCalibrationInfo();
        // Stored before ok() is tested, so a calibrator that fails stays in modules until the next
        // one replaces it. Steps that use modules.calibrator must come after this one.
        modules.calibrator = std::make_shared<Calibrator>(ccd.stationJson, ccd.ccdJson);
        return modules.calibrator->ok() ||
               fail(CalibrationMissing, "error: calibration invalid: " + modules.calibrator->failure());
    });
}

void PCBLearningFlow::finishStage() {
    ZFilelog::put(stage->tag, stage->finish);
    // The stage's entry method copies this into its result, and it is the value stage three
    // demands of the stored results it loads.
    status = Finished;
}
