/*
 * Builds the boards the stage-two tests read. Each is generated, written to a temporary folder,
 * loaded back, put through both stages by one flow object, and last rendered from the generator's
 * model as the truth to compare with. The steps keep this order because each fills road fields
 * that later ones read. A failed step throws, so a half-built road is not handed out. The finished
 * roads live in function-local statics, shared as const by every caller.
 */
#include "tests/integration/StageTwoRoad.h"

#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/ResultStore.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "tools/board/BoardPainter.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

namespace {

// The message is taken by reference: a call that passes error both as output and as message reads
// the text after it was filled.
void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("stage-two road: " + what);
}

// Loads the learn set and the panel back from disk, as a host would.
void load(StageTwoRoad& r, const std::string& folderPrefix) {
    r.folder = std::make_unique<TempFolder>(folderPrefix);
    std::string error;
    require(board::writeBoard(r.board, r.folder->string(), &error), error);
    r.ref = LearnSetFolder::open((*r.folder / "learnset").string(), &error);
    require(r.ref.valid(), error);
    // IMREAD_UNCHANGED keeps the file's own channels and depth, so the type check can reject a
    // gray or alpha image. An unreadable file gives an empty Mat of type CV_8UC1, which fails
    // there too.
    r.panel = cv::imread((*r.folder / "panel.png").string(), cv::IMREAD_UNCHANGED);
    require(r.panel.type() == CV_8UC3, "panel.png is not BGR");

    PCBLearnOfflineDataAccessor accessor(r.ref);
    require(accessor.valid(), "learn set accessor");
    r.refImage = accessor.getReferenceImage()->image;
    r.criticalImage = accessor.getCriticalImage()->image;
    r.targets = accessor.getRegistrationTargets()->targets;
    r.criticalRatio = PCBLearningFlow::criticalRatio(accessor.getBoardInfo()->borderMasks, r.criticalImage);
}

// Stage one of the flow; its result goes into the store, where stage two
// finds the corner match that anchors its alignment. Its gray image is the
// colour module's conversion without weights: the red channel.
void stageOne(StageTwoRoad& r) {
    r.flow = std::make_shared<PCBLearningFlow>(r.ref);
    r.flow->inputImage(r.panel);
    r.flow->learnStageOne();
    require(r.flow->getStatus() == 2, "stage one ended with " + std::to_string(r.flow->getStatus()));
    // Cloned because stage two runs on this same flow and leaves its own gray image in the
    // context.
    r.firstGray = r.flow->context().grayImage.clone();
    r.anchorOnline = r.flow->stageOne().match.online;
    std::string error;
    require(ResultStore(r.ref.path2).put(r.flow->getSerializedResultStageOne(), &error), error);
}

// The flow's stage two, then what its alignment, registration, mapper and
// binarization left.
void stageTwo(StageTwoRoad& r) {
    r.flow->learnStageTwo();
    require(r.flow->getStatus() == 2, "stage two ended with " + std::to_string(r.flow->getStatus()));
    r.two = r.flow->stageTwo();
    require(r.two.registrationPairs.has, "stage two kept no registration pairs");
    const LearnModules& m = r.flow->algorithmModules();
    r.aligned = m.registrator != nullptr;
    m.offsetRegistrator->getCorrespondences(r.alignRef, r.alignOnline);
    r.initValues = r.flow->predictRegistrationTargets();
    r.pairs = r.two.registrationPairs.value();
    require(!r.pairs.empty(), "no registration pair");
    r.mapper = m.mapper;
    const LearnContext& ctx = r.flow->context();
    r.onlineValidRect = ctx.onlineValidRect;
    r.refValidRect = ctx.refValidRect;
    r.binParams = ctx.params.binarizationParams;
    // Plain Mat assignments share the context's pixels, so these stay as stage two left them only
    // while the flow is not run again.
    r.grayImage = ctx.grayImage;
    r.threshMap = ctx.thresholdMap;
    r.binaryImage = ctx.binaryImage;
}

void renderTruth(StageTwoRoad& r) {
    const cv::Size size = r.firstGray.size();
    r.truthConductor = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    board::paintFills(board::boardFills(r.board.model), r.board.refToOnline, false, r.truthConductor);
    r.truthBoard = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    // Only the first fixed fill counts as the board area, so this relies on the order fixedFills
    // returns.
    const std::vector<board::Fill> area{board::fixedFills(r.board.model).front()};
    board::paintFills(area, r.board.refToOnline, false, r.truthBoard);
}

StageTwoRoad buildRoad(const board::BoardOptions& options, const std::string& folderPrefix) {
    StageTwoRoad r;
    r.board = board::generateBoard(options);
    load(r, folderPrefix);
    stageOne(r);
    stageTwo(r);
    renderTruth(r);
    return r;
}

}  // namespace

// 2 units of 3 x 3 make the 18 windows and 18 targets that tests compare with literally.
board::BoardOptions roadBoardOptions() {
    board::BoardOptions o;
    o.seed = 21;
    o.units = 2;
    o.unitColumns = 3;
    o.unitRows = 3;
    o.defects = 0;
    return o;
}

// 1536 px at 128 px a window gives the 12 per side.
board::BoardOptions denseRoadBoardOptions() {
    board::BoardOptions o;
    o.seed = 21;
    o.denseSide = 1536;
    o.defects = 0;
    return o;
}

const StageTwoRoad& stageTwoRoad() {
    // If the build throws, the static stays uninitialized and the next caller builds again.
    static const StageTwoRoad road = buildRoad(roadBoardOptions(), "orvalis_road");
    return road;
}

const StageTwoRoad& denseStageTwoRoad() {
    static const StageTwoRoad road = buildRoad(denseRoadBoardOptions(), "orvalis_dense_road");
    return road;
}

cv::Point2d applyAffine(const cv::Matx23d& m, cv::Point2d p) {
    return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}

cv::Point2d truthOnline(const StageTwoRoad& road, cv::Point2d refPoint) {
    return applyAffine(road.board.refToOnline, refPoint);
}

BinaryAgreement binaryAgreement(const StageTwoRoad& r) {
    cv::Mat board;
    const int frame = r.binParams.padding + 4;
    // A side of 2 * frame + 1 is odd and centred, so it strips frame pixels per side: padding 2
    // gives frame 6 and a 13 px kernel.
    cv::erode(r.truthBoard, board, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * frame + 1, 2 * frame + 1)));
    cv::Mat edge;
    // The 5 x 5 gradient is nonzero up to two pixels either side of a conductor edge.
    cv::morphologyEx(r.truthConductor, edge, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    const cv::Mat inner = board & (edge == 0);
    // Both images hold 0 or 255, so equality counts matching laminate as well as matching
    // conductor.
    const cv::Mat agree = r.binaryImage == r.truthConductor;
    const double boardPixels = cv::countNonZero(board);
    const double innerPixels = cv::countNonZero(inner);
    BinaryAgreement a;
    // With 1000 board pixels, 960 of them inner and 985 agreeing, all is 0.985 and edgeShare 0.04.
    // An empty board area divides 0 by 0, and the NaN fails any greater-than check.
    a.all = cv::countNonZero(agree & board) / boardPixels;
    a.awayFromEdges = cv::countNonZero(agree & inner) / innerPixels;
    a.edgeShare = 1.0 - innerPixels / boardPixels;
    return a;
}
