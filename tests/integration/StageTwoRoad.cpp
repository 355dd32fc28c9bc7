#include "tests/integration/StageTwoRoad.h"

#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/calibration/Calibrator.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/align/TargetMatch.h"
#include "tools/board/BoardPainter.h"
#include "ZPCBAlgorithm/Registration/ValidOverlapRects.h"
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("stage-two road: " + what);
}

// Loads the learn set and the panel back from disk, as a host would.
void load(StageTwoRoad& r) {
    r.folder = (fs::current_path() / "road-board").string();
    fs::remove_all(r.folder);
    std::string error;
    require(board::writeBoard(r.board, r.folder, &error), error);
    r.ref = LearnSetFolder::open((fs::path(r.folder) / "learnset").string(), &error);
    require(r.ref.valid(), error);
    r.panel = cv::imread((fs::path(r.folder) / "panel.png").string(), cv::IMREAD_UNCHANGED);
    require(r.panel.type() == CV_8UC3, "panel.png is not BGR");

    PCBLearnOfflineDataAccessor accessor(r.ref);
    require(accessor.valid(), "learn set accessor");
    r.refImage = accessor.getReferenceImage()->image;
    r.criticalImage = accessor.getCriticalImage()->image;
    r.targets = accessor.getRegistrationTargets()->targets;
}

// The colour module's conversion without weights: the default weights take
// the red channel.
void firstGray(StageTwoRoad& r) {
    const cv::Matx14d bgrb(0.0, 0.0, 1.0, 0.0);
    cv::transform(r.panel, r.firstGray, bgrb);
}

// Stage one's corner match anchors the offset registrator; the align
// targets then give it correspondences.
void alignBoard(StageTwoRoad& r) {
    PCBLearnOfflineDataAccessor accessor(r.ref);
    const CCDCalibrationInfo& ccd = *accessor.getCCDCalibrationInfo();
    const Calibrator calibrator(ccd.stationJson, ccd.ccdJson);
    require(calibrator.ok(), calibrator.failure());
    const AlignTargetSet& set = accessor.getReferenceTargets()->targets;
    const CornerTarget& corner = set.cornerTargets.front();

    OffsetRegistrator::Params p;
    p.refPixelSize = 1.f / accessor.getBoardInfo()->pixelValue;
    p.pixelSize = calibrator.getPixelSize();
    p.anchor.ref = cv::Point2f(corner.loc);
    require(matchCornerTarget(corner, r.firstGray, r.anchorOnline, false, false) > 0.7f, "corner target");
    p.anchor.online = r.anchorOnline;
    OffsetRegistrator offsets(p);
    AlignMatcher::Debug debug(true);
    r.align = AlignMatcher(AlignMatcher::Params()).match(set, r.firstGray, &offsets, debug);
    offsets.getCorrespondences(r.alignRef, r.alignOnline);

    Registrator::Params rp;
    rp.onlinePixelSize = calibrator.getPixelSize().y;
    rp.refPixelSize = p.refPixelSize;
    r.initValues.resize(r.targets.size());
    for (size_t i = 0; i < r.targets.size(); ++i) {
        const cv::Point2f at(r.targets[i].refLoc.x / rp.scale, r.targets[i].refLoc.y / rp.scale);
        cv::Point2f q;
        cv::Point err;
        offsets.mapRefToOnline(at, q, err);
        r.initValues[i] = TargetInitValue(cv::Point(cvRound(q.x), cvRound(q.y)), err);
    }
    r.registrator = std::make_unique<Registrator>(rp);
    Registrator::DebugInfo info;
    r.registrator->registerTargets(r.firstGray, r.targets, r.initValues, info);
    r.pairs = r.registrator->getPairedTargets();
    require(!r.pairs.empty(), "no registration pair");

    RegistrationMapper::Params mp;
    mp.minDistScale = 768.0;
    r.mapper = std::make_unique<RegistrationMapper>(mp);
    r.mapper->addTargets(r.pairs);
    validOverlapRects(*r.mapper, cv::Rect(0, 0, r.firstGray.cols, r.firstGray.rows),
                      cv::Rect(0, 0, r.refImage.cols, r.refImage.rows), r.onlineValidRect, r.refValidRect);
}

// Colour weights, the weighted gray image and the panel statistics.
void learnLevels(StageTwoRoad& r) {
    PCBLearnOfflineDataAccessor accessor(r.ref);
    const BorderMask& first = accessor.getBoardInfo()->borderMasks.front();
    const cv::Mat critical = r.criticalImage(cv::Rect(first.origin, first.mask.size()));
    r.criticalRatio = static_cast<float>(cv::mean(critical, first.mask)[0] / 255.0);

    Stretching::Params sp;
    sp.mode = 0;
    const Stretching stretching(sp);
    r.color = r.criticalRatio < 0.1f
                  ? stretching.learnColorWeight(r.panel, r.firstGray, r.refImage, r.mapper.get())
                  : stretching.learnColorWeight(r.panel, r.firstGray, r.refImage, r.criticalImage, r.mapper.get());
    ColorWeight weight = r.color.weight;
    stretching.normColorImage(r.panel, weight, r.grayImage, r.conductorGL);
    r.panelStats = Stretching(Stretching::Params()).calcPanelStats(r.grayImage, r.refImage, r.mapper.get());
}

// The flow's derivation of the binarization levels, then the binarization.
void binarize(StageTwoRoad& r) {
    const HistStats& h = r.panelStats.histStats;
    Binarization::Params& b = r.binParams;
    b.maxLowThresh = h.lamHighGL + 15;
    b.maxMidThresh = (h.conductorGL + h.lamPeakGL) / 2.0;
    b.laminateLowGrayLevel = (h.lamMedianGL + h.lamLowGL) / 2.0;
    b.laminateHighGrayLevel = h.lamPeakGL;
    b.conductorGrayLevel = (h.conductorGL + h.lamPeakGL) / 2.0;
    b.maxLowThresh = std::max(b.maxLowThresh, b.laminateLowGrayLevel + b.lowThreshOffset);
    b.maxMidThresh = std::max(b.maxMidThresh, b.laminateHighGrayLevel + b.midThreshOffset);
    const BinarizationResult result = Binarization(b).binarize(r.grayImage, r.refImage, r.mapper.get());
    r.binaryImage = result.binaryMat;
    r.threshMap = result.bluredThreshMat;
}

void renderTruth(StageTwoRoad& r) {
    const cv::Size size = r.firstGray.size();
    r.truthConductor = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    board::paintFills(board::boardFills(r.board.model), r.board.refToOnline, false, r.truthConductor);
    r.truthBoard = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    const std::vector<board::Fill> area{board::boardFills(r.board.model).front()};
    board::paintFills(area, r.board.refToOnline, false, r.truthBoard);
}

StageTwoRoad buildRoad() {
    StageTwoRoad r;
    r.board = board::generateBoard(roadBoardOptions());
    load(r);
    firstGray(r);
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

const StageTwoRoad& stageTwoRoad() {
    static const StageTwoRoad road = buildRoad();
    return road;
}

cv::Point2d applyAffine(const cv::Matx23d& m, cv::Point2d p) {
    return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}
