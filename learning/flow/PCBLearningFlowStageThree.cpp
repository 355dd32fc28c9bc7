/*
 * Locates one corner of the board in two independent ways and stores both answers side by side.
 * One way maps the reference image's corner through the target pairs learned in stage two; the
 * other searches the gray image and converts the hit to table coordinates. The earlier results
 * come from a stored result data set, not from this flow's own stage members. cornerState picks
 * the corner for both ways, and the calibrator must be read before the search because that step
 * scales and transforms with it.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/zfilelog/ZFilelog.h"
#include "learning/align/BoardCornerFinder.h"
#include "learning/calibration/Calibrator.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/access/PCBLearnStageThreeOfflineDataAccessor.h"
#include "learning/stretching/StretchingModuleBase.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include <memory>

void PCBLearningFlow::learnStageThree() {
    stageThreeResult = StageThreeResult();
    beginStage(kStageThree);
    runStageThree();
    stageThreeResult.status = status;
}

void PCBLearningFlow::runStageThree() {
    // The image is checked before the reference data here, the reverse of stage one: with both
    // absent this stage reports ImageEmpty, stage one ReferenceMissing.
    if (!checkLearnSet() || !checkCalibration() || !checkImage() || !checkReferenceData()) return;
    PCBOfflineDataRef resultSet;
    if (!openResultDataSet(PCBOfflineDataRef::StageThreeSet, resultSet)) return;
    StageOneResult storedOne;
    StageTwoResult storedTwo;
    {
        PCBLearnStageThreeOfflineDataAccessor accessor(resultSet);
        // Taken into locals because the accessor ends with this block while both results are
        // needed further down.
        storedOne = *accessor.getStageOneResult();
        storedTwo = *accessor.getStageTwoResult();
    }
    // Only finished stages count: a stage two that stopped out of view or
    // without windows has learned nothing to build on.
    if (!checkStoredStatus(storedOne.status, "error: load learn stage one result error", true) ||
        !checkStoredStatus(storedTwo.status, "error: load learn stage two result error", true))
        return;
    if (!buildParams(storedOne) || !schedule()) return;
    stageThreeResult.imageSize = minified.size();
    // Fills ctx.grayImage with the stored colour weight, in place of the fixed conversion stage
    // one uses.
    if (!normalizeGray(storedTwo.colorWeight) || !readCalibration()) return;
    const int state = cornerState(ref.id);
    // Both corner steps write straight into stageThreeResult, so a mapped corner stays in the
    // result even if the search after it fails.
    if (!mapReferenceCorner(storedTwo.registrationPairs, state, stageThreeResult.mappedCorner)) return;
    if (!findBorderCorner(state, stageThreeResult.boardCorner)) return;
    // Copied after both corner steps, so a stage that stopped earlier leaves these fields at their
    // defaults.
    stageThreeResult.floatParam = ctx.params.floatParam.value;
    stageThreeResult.extraParam = ctx.params.extraParam;
    stageThreeResult.up = modules.calibrator->up;
    stageThreeResult.down = modules.calibrator->down;
    finishStage();
}

// The return value is also the index into the corners array of mapReferenceCorner, so it has to
// stay within 0 to 3.
int PCBLearningFlow::cornerState(int stationId) {
    if (stationId == 7) return 1;
    if (stationId >= 2 && stationId <= 6) return 2;
    if (stationId >= 8 && stationId <= 12) return 3;
    return 0;
}

bool PCBLearningFlow::normalizeGray(const ColorWeight& storedWeight) {
    return guarded(ScheduleFailed, "convertToGray", [&] {
        ColorWeight weight = storedWeight;
        // The value that gets logged if the conversion does not write one.
        int conductorGL = 0;
        // A refusal is already logged by the module; the stage goes on.
        modules.stretching->convertToGray(minified, weight, ctx.grayImage, conductorGL);
        ZFilelog::put(stage->tag, "learn stage three norm image light is " + std::to_string(conductorGL));
        return true;
    });
}

bool PCBLearningFlow::mapReferenceCorner(const OptionalValue<std::vector<PairedTarget>>& pairs, int state,
                                         MappedCorner& mapped) {
    return guarded(DataInvalid, "mapper", [&] {
        RegistrationMapper::Params mp;
        mp.minDistScale = 768.0;
        mp.colinearityThresh = 0.4;
        modules.mapper = std::make_shared<RegistrationMapper>(mp);
        // A mapper without pairs maps nothing.
        mapped.mapped = pairs.has && !pairs.data.empty();
        // Having no pairs is not a failure: the stage goes on to the image search with mapped
        // false and the corner untouched.
        if (!mapped.mapped) return true;
        modules.mapper->addTargets(pairs.data);
        cv::Size refSize;
        {
            PCBLearnOfflineDataAccessor accessor(ref);
            refSize = accessor.getReferenceImage()->image.size();
        }
        const float w = static_cast<float>(refSize.width), h = static_cast<float>(refSize.height);
        // Clockwise from the origin, in cornerState's numbering. For a 2000 by 1000 reference
        // image, station 7 gives state 1 and (2000, 0), station 4 gives state 2 and (2000, 1000),
        // and station 9 gives state 3 and (0, 1000).
        const cv::Point2f corners[] = {{0.f, 0.f}, {w, 0.f}, {w, h}, {0.f, h}};
        cv::Point2f online;
        modules.mapper->mapRefToOnline(corners[state], online);
        // OpenCV rounds in this conversion and does not truncate: (10.6, 3.2) becomes (11, 3).
        mapped.corner = cv::Point(online);
        return true;
    });
}

bool PCBLearningFlow::findBorderCorner(int state, BoardCornerInfo& found) {
    return guarded(ImageEmpty, "board corner", [&] {
        cv::Point corner(0, 0);
        found.found = findBoardCorner(ctx.grayImage, state, 0.8f, corner);
        if (found.found) {
            // The calibration maps panel pixels; the corner was found in the minified image,
            // whose pixel u the minifier's resize centres on panel s * u + (s - 1) / 2.
            const float s = static_cast<float>(modules.calibrator->getMinificationScale());
            // With s = 4 half is 1.5, so minified x = 10 becomes 41.5, the middle of panel pixels
            // 40 to 43. With s = 1 half is 0 and the corner is unchanged.
            const float half = (s - 1.f) / 2.f;
            found.corner = modules.calibrator->imageToTable.transform(
                cv::Point2f(corner.x * s + half, corner.y * s + half));
            found.tableToImage = modules.calibrator->tableToImage.getMatrix();
        }
        ZFilelog::put(stage->tag, "learn stage three border corner OK");
        // A corner that was not found does not end the stage; found.found carries that outcome to
        // the reader of the result.
        return true;
    });
}
