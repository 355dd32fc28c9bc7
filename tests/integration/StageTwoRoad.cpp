/*
 * Runs the learning flow's two stages on a generated board and keeps the intermediate results
 * beside the generator's truth, so that tests can compare the two. buildRoad calls the steps in a
 * fixed order on one StageTwoRoad, because each reads fields that earlier ones filled: the loaded
 * learn set feeds the flow, and the flow's mapper feeds the levels and the binarization. Each of
 * the two boards is built on first request and then shared by all callers.
 */
#include "tests/integration/StageTwoRoad.h"

#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/ResultStore.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/stretching/StretchingModuleBase.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "tools/board/BoardPainter.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Throws instead of using a test assertion: the exception leaves the static initializer of the
// road, so no half-filled road is kept and the next request builds it again.
void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("stage-two road: " + what);
}

// Loads the learn set and the panel back from disk, as a host would.
void load(StageTwoRoad& r, const std::string& folderName) {
    r.folder = (fs::current_path() / folderName).string();
    // Deletes the whole folder, so two roads must not share a folder name.
    fs::remove_all(r.folder);
    std::string error;
    // require takes the message by reference, so it sees the text that the call in its first
    // argument writes into error.
    require(board::writeBoard(r.board, r.folder, &error), error);
    r.ref = LearnSetFolder::open((fs::path(r.folder) / "learnset").string(), &error);
    require(r.ref.valid(), error);
    // IMREAD_UNCHANGED keeps the file's own depth and channels; the default mode would convert to
    // 8-bit BGR and make the type check below pass for nearly any file.
    r.panel = cv::imread((fs::path(r.folder) / "panel.png").string(), cv::IMREAD_UNCHANGED);
    require(r.panel.type() == CV_8UC3, "panel.png is not BGR");

    PCBLearnOfflineDataAccessor accessor(r.ref);
    require(accessor.valid(), "learn set accessor");
    r.refImage = accessor.getReferenceImage()->image;
    r.criticalImage = accessor.getCriticalImage()->image;
    r.targets = accessor.getRegistrationTargets()->targets;
}

// Stage one of the flow; its result goes into the store, where stage two
// finds the corner match that anchors its alignment. Its gray image is the
// colour module's conversion without weights: the red channel.
void stageOne(StageTwoRoad& r) {
    r.flow = std::make_shared<PCBLearningFlow>(r.ref);
    r.flow->inputImage(r.panel);
    r.flow->learnStageOne();
    require(r.flow->getStatus() == 2, "stage one ended with " + std::to_string(r.flow->getStatus()));
    // The same flow goes on to stage two, so the clone keeps these pixels apart from its context.
    r.firstGray = r.flow->context().grayImage.clone();
    r.anchorOnline = r.flow->stageOne().match.online;
    std::string error;
    require(ResultStore(r.ref.path2).put(r.flow->getSerializedResultStageOne(), &error), error);
}

// Stage two of the flow as far as it is wired: alignment from the stored
// corner match, registration, mapper and overlap.
void alignBoard(StageTwoRoad& r) {
    r.flow->learnStageTwo();
    const StageTwoResult& two = r.flow->stageTwo();
    // Asks for the pairs, not for a final status, so a run that ends later than registration with
    // another status is still accepted here.
    require(two.registrationPairs.has, "stage two ended with " + std::to_string(r.flow->getStatus()));
    const LearnModules& m = r.flow->algorithmModules();
    r.aligned = m.registrator != nullptr;
    m.offsetRegistrator->getCorrespondences(r.alignRef, r.alignOnline);
    r.initValues = r.flow->predictRegistrationTargets();
    r.pairs = two.registrationPairs.value();
    require(!r.pairs.empty(), "no registration pair");
    r.mapper = m.mapper;
    r.onlineValidRect = r.flow->context().onlineValidRect;
    r.refValidRect = r.flow->context().refValidRect;
}

// Colour weights, the weighted gray image and the panel statistics.
void learnLevels(StageTwoRoad& r) {
    PCBLearnOfflineDataAccessor accessor(r.ref);
    r.criticalRatio = PCBLearningFlow::criticalRatio(accessor.getBoardInfo()->borderMasks, r.criticalImage);

    StretchingModuleBase& module = *r.flow->algorithmModules().stretching;
    // The weights are learned with the stage-one gray image, since the weighted one exists only
    // after the conversion below. The panel statistics then come from the weighted image, the one
    // that is binarized.
    require(module.learnPanelColor(r.panel, r.firstGray, r.refImage, r.criticalImage, r.criticalRatio,
                                   r.mapper.get(), r.color) == 1,
            "panel colour");
    ColorWeight weight = r.color.weight;
    require(module.convertToGray(r.panel, weight, r.grayImage, r.conductorGL) == 1, "weighted gray");
    require(module.calcPanelStats(r.grayImage, r.refImage, r.mapper.get(), r.panelStats) == 1, "panel stats");
}

// The flow's derivation of the binarization levels, then the binarization.
void binarize(StageTwoRoad& r) {
    // No offline level is given on generated boards.
    PCBLearningFlow::applyLevels(PCBLearningFlow::learnLevels(r.panelStats.histStats).binarization,
                                 OfflineLearnParams(), r.binParams);
    const BinarizationResult result = Binarization(r.binParams).binarize(r.grayImage, r.refImage, r.mapper.get());
    r.binaryImage = result.binaryMat;
    r.threshMap = result.bluredThreshMat;
}

// Paints through the generator's affine, not the mapper, so mapper errors show up as disagreement.
// Both masks take the gray image's size, which the pixelwise comparison needs.
void renderTruth(StageTwoRoad& r) {
    const cv::Size size = r.firstGray.size();
    r.truthConductor = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    board::paintFills(board::boardFills(r.board.model), r.board.refToOnline, false, r.truthConductor);
    r.truthBoard = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    const std::vector<board::Fill> area{board::fixedFills(r.board.model).front()};
    board::paintFills(area, r.board.refToOnline, false, r.truthBoard);
}

StageTwoRoad buildRoad(const board::BoardOptions& options, const std::string& folderName) {
    StageTwoRoad r;
    r.board = board::generateBoard(options);
    load(r, folderName);
    stageOne(r);
    alignBoard(r);
    learnLevels(r);
    binarize(r);
    renderTruth(r);
    return r;
}

}  // namespace

board::BoardOptions roadBoardOptions() {
    board::BoardOptions o;
    o.seed = 21;
    o.units = 2;
    o.unitColumns = 3;
    o.unitRows = 3;
    o.defects = 0;
    return o;
}

// DenseStageTwoRoadTest.cpp expects exactly 144 windows from this board, so changing the seed or
// side can break that count.
board::BoardOptions denseRoadBoardOptions() {
    board::BoardOptions o;
    o.seed = 21;
    o.denseSide = 1536;
    o.defects = 0;
    return o;
}

// Tests in one process share this object. The const does not protect what its pointers and images
// refer to, so callers must not modify those.
const StageTwoRoad& stageTwoRoad() {
    static const StageTwoRoad road = buildRoad(roadBoardOptions(), "road-board");
    return road;
}

const StageTwoRoad& denseStageTwoRoad() {
    static const StageTwoRoad road = buildRoad(denseRoadBoardOptions(), "dense-road-board");
    return road;
}

cv::Point2d applyAffine(const cv::Matx23d& m, cv::Point2d p) {
    return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}

cv::Point2d truthOnline(const StageTwoRoad& road, cv::Point2d refPoint) {
    return applyAffine(road.board.refToOnline, refPoint);
}

// The erosion takes frame pixels off each side of the board area: a padding of 10 gives frame 14
// and a 29-pixel kernel. The 5 x 5 gradient marks two pixels on either side of a conductor edge.
BinaryAgreement binaryAgreement(const StageTwoRoad& r) {
    cv::Mat board;
    const int frame = r.binParams.padding + 4;
    cv::erode(r.truthBoard, board, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * frame + 1, 2 * frame + 1)));
    cv::Mat edge;
    cv::morphologyEx(r.truthConductor, edge, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    const cv::Mat inner = board & (edge == 0);
    const cv::Mat agree = r.binaryImage == r.truthConductor;
    const double boardPixels = cv::countNonZero(board);
    const double innerPixels = cv::countNonZero(inner);
    BinaryAgreement a;
    a.all = cv::countNonZero(agree & board) / boardPixels;
    a.awayFromEdges = cv::countNonZero(agree & inner) / innerPixels;
    // With 1000 board pixels and 800 inner ones the share is 0.2, and the dense test then wants an
    // overall agreement above 0.9.
    a.edgeShare = 1.0 - innerPixels / boardPixels;
    return a;
}
