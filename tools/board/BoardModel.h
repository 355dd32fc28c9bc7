#pragma once

#include "tools/board/BoardOptions.h"
#include "tools/board/Motif.h"

#include <opencv2/core.hpp>

#include <vector>

namespace board {

// One learn window and the motifs drawn inside it.
struct WindowModel {
    cv::Rect rect;
    int unit = 0;
    std::vector<Motif> motifs;
};

// An align fiducial: a bullseye (disc in a ring).
struct Fiducial {
    cv::Point2d center;
    double radius = 0.0;  // outer radius of the ring
    bool rightSide = false;
};

// The whole board as vector geometry in reference pixels (frame R).
struct BoardModel {
    BoardOptions options;
    bool dense = false;               // windows tile the board; its marks are window motifs
    cv::Size size;                    // the reference image
    double frameWidth = 0.0;          // copper frame along the board edge
    std::vector<cv::Rect> units;      // unit areas
    std::vector<WindowModel> windows; // in learn-set order
    std::vector<Fiducial> fiducials;
    int cornerTemplate = 0;           // side of the board-corner templates
    int fiducialTemplate = 0;         // side of the align templates
    int registrationTemplate = 0;     // side of the registration templates, reference pixels
    double registrationRing = 0.0;    // outer radius of the registration marks
    double registrationHole = 0.0;    // inner radius of the registration marks
    std::vector<cv::Point2d> registrationCenters;  // mark centres, one per window, reference pixels
};

// Draws the board's layout from the options: units of identical windows,
// each window holding one of a few recipes (pads, traces, a plane with
// clearances), fiducials at the corners, a registration ring above each
// window, the copper frame.
// With options.denseSide > 0 the dense layout of layoutDenseBoard instead.
BoardModel layoutBoard(const BoardOptions& options);

// A dense board: 128 px windows edge to edge, each holding pad rows with
// traces routed between them, pad arrays, dog-bones, fine lines (widths down
// to 4 px) or a small plane; the fiducials and registration rings are the
// only motifs of their windows. No copper frame.
BoardModel layoutDenseBoard(const BoardOptions& options);

}  // namespace board
