#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/flow/PCBLearningFlow.h"
#include "tools/board/SyntheticBoard.h"
#include "ZPCBAlgorithm/Binarization/Binarization.h"
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "ZPCBAlgorithm/Registration/TargetInitValue.h"
#include "learning/results/StageTwoResult.h"
#include "tests/support/TempFolder.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

// The road of stage two, run once on a generated board that was written to
// disk and loaded back as a learn set: the flow's stage one, whose blob goes
// into the result store, then the flow's whole stage two. The tests read
// what the flow left: its modules (alignment, registration, mapper), its
// stage-two record (colour weights, panel statistics, binarization levels)
// and its images (the weighted gray image, the smoothed threshold map and
// the binary image the window steps use).
struct StageTwoRoad {
    board::SyntheticBoard board;
    std::unique_ptr<TempFolder> folder;  // where the board was written; goes with the road
    PCBOfflineDataRef ref;   // the learn set as LearnSetFolder::open gives it

    cv::Mat panel;           // BGR, as loaded from panel.png
    cv::Mat firstGray;       // stage one's conversion without weights (red channel)
    cv::Mat refImage;
    cv::Mat criticalImage;
    std::vector<RefTarget> targets;

    std::shared_ptr<PCBLearningFlow> flow;
    cv::Point2f anchorOnline;  // stage one's board-corner match
    bool aligned = false;      // stage two's alignment matched
    std::vector<cv::Point2f> alignRef, alignOnline;

    std::vector<TargetInitValue> initValues;
    std::vector<PairedTarget> pairs;
    std::shared_ptr<RegistrationMapper> mapper;
    cv::Rect2f onlineValidRect, refValidRect;

    float criticalRatio = 0.f;  // the flow's ratio on this learn set
    StageTwoResult two;         // the flow's stage-two record
    Binarization::Params binParams;  // the flow's binarization block as it binarized
    cv::Mat grayImage;       // the flow's weighted conversion
    cv::Mat threshMap;       // the flow's threshold map, smoothed over the threshold records
    cv::Mat binaryImage;     // the flow's binary image: grayImage >= threshMap

    // The board's reference conductor mapped through the truth affine into
    // the online frame (255 conductor, 0 laminate) and the board area there.
    cv::Mat truthConductor;
    cv::Mat truthBoard;
};

// Options of the board every integration test uses: two units of 3 x 3
// windows, no defects, a fixed seed: 18 registration rings, all matched, in
// three rows per unit, and the whole run takes about a second. Two units of
// 2 x 2 windows match all 8 of their rings too, but the colour weights
// learned on so small a board come out invalid.
board::BoardOptions roadBoardOptions();

// A dense board: 12 x 12 windows of 128 px edge to edge, no defects.
board::BoardOptions denseRoadBoardOptions();

// The shared runs, built on first use.
const StageTwoRoad& stageTwoRoad();
const StageTwoRoad& denseStageTwoRoad();

// How the road's binary image agrees with the rendered conductor inside the
// board (less the binarization padding): over all of it, away from the
// two-pixel conductor edge band, and the share of the board that band covers.
struct BinaryAgreement {
    double all = 0.0;
    double awayFromEdges = 0.0;
    double edgeShare = 0.0;
};
BinaryAgreement binaryAgreement(const StageTwoRoad& road);

cv::Point2d applyAffine(const cv::Matx23d& m, cv::Point2d p);
// Where the generator's affine puts a reference point online.
cv::Point2d truthOnline(const StageTwoRoad& road, cv::Point2d refPoint);
