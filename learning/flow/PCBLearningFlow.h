#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/results/LearnParamBlocks.h"
#include "learning/results/PCBStatus.h"
#include "pipeline/records/OrvalisResult.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"
#include "learning/flow/LearnContext.h"
#include "learning/flow/LearnModules.h"
#include "ZPCBAlgorithm/Binarization/Binarization.h"
#include "ZPCBAlgorithm/Registration/TargetInitValue.h"
#include "ZPCBAlgorithm/Stretching/HistStats.h"
#include "platform/offlinedata/BoardRecords.h"
#include "platform/offlinedata/OfflineLearnParams.h"

#include <opencv2/core.hpp>

#include <exception>
#include <string>
#include <vector>

// Everything one learning run keeps between the host's calls: its learn set,
// the learn parameters and working images, the input image and its minified
// copy, the status of the last call, the algorithm objects of the current
// stage and the three stage results.
//
// A stage is wired from the step functions below, in its own order. Each
// step logs under the running stage's tag; a step that fails writes one
// "error: " line, sets the status and returns false, and the stage returns.
// Nothing is thrown to the caller: an exception inside a step ends it with
// that step's error status. Calls on one flow must not overlap.
class PCBLearningFlow {
public:
    // The log tag and progress lines of one stage.
    struct StageLines {
        const char* tag;
        const char* start;
        const char* inputChecked;
        const char* finish;
    };
    static const StageLines kStageOne;
    static const StageLines kStageTwo;
    static const StageLines kStageThree;

    // What one alignment pass of stage one found.
    struct AlignPass {
        MatchPair pair;          // the corner target's reference and online top-left
        float cornerScore = 0.f;
        float alignScore = 0.f;  // the matched align targets' score sum; 0 unless matched
    };

    explicit PCBLearningFlow(const PCBOfflineDataRef& ref);
    ~PCBLearningFlow();

    PCBLearningFlow(const PCBLearningFlow&) = delete;
    PCBLearningFlow& operator=(const PCBLearningFlow&) = delete;

    // Keeps the host's image (sharing its pixels) and its copy minified by
    // the station's minification scale. An invalid learn set (-16), a
    // calibration that does not read (-9) changes nothing but the status; an
    // image that cannot be minified (-2) is kept with no minified copy, so
    // the next stage ends with -2 too.
    void inputImage(const cv::Mat& image);

    // Creates the stretching module of the set's mode; false when the mode is
    // unknown (the module is kept) or the minified image's channel count does
    // not fit the mode (the new module is kept all the same).
    bool initSchedule(const LearnParams& params);

    int getStatus() const { return status; }

    void learnStageOne();
    void learnStageTwo();
    void learnStageThree();

    // A new result blob on every call.
    cv::Mat getSerializedResultStageOne() const;
    cv::Mat getSerializedResultStageTwo() const;
    cv::Mat getSerializedResultStageThree() const;

    // ---- Steps of the stages ----

    // status := 0, the stage's tag for later lines, its start line.
    void beginStage(const StageLines& lines);
    // -16: the learn set is invalid.
    bool checkLearnSet();
    // -9: the calibration block is not loaded, or its values do not read.
    bool checkCalibration();
    // -3: the board, reference-target or registration-target block is not loaded.
    bool checkReferenceData();
    // -2: no minified image.
    bool checkImage();
    // params := buildLearnParams(learn set, stored stage one, pixel value);
    // -7 when not valid, else the input-checked line and status 1.
    bool buildParams(const StageOneResult& storedStageOne);
    // initSchedule on params; -1 when it fails.
    bool schedule();
    // The stretching module's fixed conversion of the minified image into
    // grayImage; the status becomes its result (the module logs a refusal).
    bool convertToGray();
    // A new calibrator from the learn set; -9 when its values do not read.
    bool readCalibration();
    // One alignment pass over grayImage: the corner target of the align type
    // anchors a new offset registrator, a new align matcher matches the align
    // targets on the quarter-size image. Without a corner target for the type
    // the pass logs a warning and scores 0. -5 when a step throws.
    bool alignPass(int alignType, bool invert, float refPixelSize, AlignPass& pass);
    // The polarity decision of stage one: -8 unless the normal corner scored
    // above 0, -5 when neither pass matched the align targets, -15 when the
    // inverted pass scored higher.
    bool judgeAlignment(const AlignPass& normal, const AlignPass& inverted);
    // Stages two and three: the result data set of the kind (5 or 6) from the
    // learn set's store; -16 when it is missing or of another kind.
    bool openResultDataSet(int kind, PCBOfflineDataRef& resultSet);
    // A stored stage status of 0 or less ends this stage with that status;
    // with requireFinished any status but 2 ends it (-16 for a positive one).
    bool checkStoredStatus(int storedStatus, const char* message, bool requireFinished = false);
    // Stage two: a new offset registrator anchored at params.refMatch and a
    // new align matcher with default parameters match the align targets in
    // grayImage: -4 without targets, -5 when too few match, 3 out of view.
    bool alignTargets();
    // Where each registration target should lie online and how far to
    // search, from the offset registrator (one accessor per target, in
    // parallel).
    std::vector<TargetInitValue> predictRegistrationTargets() const;
    // Stage two: a new registrator matches the registration targets, the
    // pairs go into the stage-two result and a new mapper, whose overlap of
    // the two images becomes the valid rectangles. -5 when a step throws
    // (no target at all paired, for one).
    bool registerTargets();
    // Stage two: the complement targets, when there are some, registered from
    // the registrator; their pairs are added to the mapper.
    bool registerComplement();
    // Stage two, at its start: the windows, detectors and inspection result
    // of an earlier stage two go.
    void clearStageTwo();
    // Stage two: the status an align matcher code gives (-1: -4, -2: -5,
    // 2: 3), or `InputChecked` to go on.
    static int alignStatus(int code);
    // Stage two: the learn windows placed in the overlap; 4 when no placed
    // window is valid.
    bool generateWindows();
    // The number of valid windows of ctx.windows.
    long validWindowCount() const;
    // Stage two, after each step that drops windows: 4 and the line of
    // window generation when no window is valid any more.
    bool windowsRemain();
    // The mean of the critical image over the first border mask, over 255;
    // the mask's rectangle is clipped to the critical image. 0 without masks.
    static float criticalRatio(const std::vector<BorderMask>& borderMasks, const cv::Mat& critical);
    // Stage two: panel colour, the gray image converted with its weights,
    // panel statistics; -14 when the colour cannot be learned.
    bool learnPanelColour();
    // The binarisation levels learned from the panel statistics.
    struct LearnedLevels {
        Binarization::Params binarization;  // the five learned fields over the defaults
        GrayLevels grayLevels;
    };
    static LearnedLevels learnLevels(const HistStats& stats);
    // Folds the learned levels into the run's block, then the offline values
    // present and the two floors.
    static void applyLevels(const Binarization::Params& learned, const OfflineLearnParams& offline,
                            Binarization::Params& target);
    // Stage two: the learned levels (-14 when out of order), the result's
    // colour fields, the binarisation with its smoothed threshold map and the
    // binary image.
    bool binarizeImage();
    // Stage two, in parallel over the windows: the online contours of every
    // valid window as contour elements; a window whose contours cannot be
    // taken becomes invalid.
    bool contourizeWindows();
    // Stage two: micro registration; windows whose online rectangle left
    // the image become invalid.
    bool microRegister();
    // Stage two, in parallel: contours again under the refined transforms,
    // kept where they touch the window's border mask. A window whose region
    // has no border mask, or an empty one, becomes invalid.
    bool prepareWindows();
    // Stage two, in parallel: control points and the three detectors into
    // the inspection result, one entry per window. A window whose detection
    // throws becomes invalid, its entry without defects.
    bool detectDefects();
    // Stage two: the etch size of the board into the result.
    bool measureEtchSize();
    // Stage three: the corner of the board a station looks for (the board-corner
    // finder's type): 1 top-left for station 7, 2 bottom-right for 2 to 6,
    // 3 bottom-left for 8 to 12, else 0 top-left.
    static int cornerState(int stationId);
    // Stage three: grayImage := the minified image normalised with the stored
    // colour weights; the conductor level is logged.
    bool normalizeGray(const ColorWeight& storedWeight);
    // Stage three: a new mapper over the stored pairs (when there are some)
    // maps the reference image's corner of the state into the online image.
    // -16 when a step throws.
    bool mapReferenceCorner(const OptionalValue<std::vector<PairedTarget>>& pairs, int state, MappedCorner& mapped);
    // Stage three: the board-corner finder on grayImage; a found corner is
    // scaled back to panel pixels and taken to table coordinates.
    bool findBorderCorner(int state, BoardCornerInfo& found);
    // The finish line and status 2.
    void finishStage();

    // Wall-clock seconds of each step group of the last stage two, in order
    // (alignment, registration, binarization, windows, micro registration,
    // detection); a group that did not run is missing.
    struct StepTime {
        std::string name;
        double seconds = 0.0;
    };
    const std::vector<StepTime>& stageTwoStepTimes() const { return stepTimes; }

    // Logs message under the stage's tag and sets status; returns false.
    bool fail(int failStatus, const std::string& message);

    // Runs a step body (returning bool); an exception ends it as fail(failStatus,
    // "error: <step>: <what>") on one line.
    template <class Body>
    bool guarded(int failStatus, const char* step, Body&& body) {
        try {
            return body();
        } catch (const std::exception& e) {
            return fail(failStatus, failureLine(step, e.what()));
        } catch (...) {
            return fail(failStatus, failureLine(step, "unknown exception"));
        }
    }

    // ---- State, for the stages and their tests ----
    const PCBOfflineDataRef& dataRef() const { return ref; }
    LearnContext& context() { return ctx; }
    const LearnContext& context() const { return ctx; }
    LearnModules& algorithmModules() { return modules; }
    const LearnModules& algorithmModules() const { return modules; }
    const cv::Mat& inputImageHeader() const { return image; }
    const cv::Mat& minifiedImage() const { return minified; }
    const StageOneResult& stageOne() const { return stageOneResult; }
    const StageTwoResult& stageTwo() const { return stageTwoResult; }
    const StageThreeResult& stageThree() const { return stageThreeResult; }
    const OrvalisResult& inspection() const { return inspectResult; }

private:
    static std::string failureLine(const char* step, const std::string& what);
    // Runs a group of steps and records its duration.
    template <class Steps>
    bool timed(const char* name, Steps&& steps);
    void runStageOne();
    void runStageTwo();
    void runStageThree();

    PCBOfflineDataRef ref;
    LearnContext ctx;
    cv::Mat image;
    cv::Mat minified;
    int status = Reset;
    LearnModules modules;
    OrvalisResult inspectResult;
    StageOneResult stageOneResult;
    StageTwoResult stageTwoResult;
    StageThreeResult stageThreeResult;
    const StageLines* stage = &kStageOne;  // the running (or last) stage
    std::vector<StepTime> stepTimes;
};
