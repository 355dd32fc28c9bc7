#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "tools/board/BoardModel.h"
#include "tools/board/Defects.h"
#include "tools/board/LocalWarp.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace board {

// A generated board: its vector model, its learn set (kind 4, station
// kStationId), the panel image as the camera would see it (BGR and the
// single-channel variant, `minification` times the online resolution), the
// affine that takes reference pixels to online (minified) pixels, the local
// warp on top of it and the defects drawn into the panel.
struct SyntheticBoard {
    BoardModel model;
    PCBOfflineDataRef learnSet;
    cv::Mat panel;
    cv::Mat panelGray;
    cv::Matx23d refToOnline;
    cv::Matx23d refToPanel;
    LocalWarp localWarp;
    std::vector<InjectedDefect> defects;
};

SyntheticBoard generateBoard(const BoardOptions& options);

// Where a reference point lies in the online image: the placement affine
// followed by the local warp.
cv::Point2d refToOnlinePoint(const SyntheticBoard& board, cv::Point2d ref);

// Writes DIR/learnset (the learn set's folder), DIR/panel.png,
// DIR/panel_gray.png and DIR/truth.json. False, with the reason in *error,
// when something cannot be written.
bool writeBoard(const SyntheticBoard& board, const std::string& dir, std::string* error = nullptr);

}  // namespace board
