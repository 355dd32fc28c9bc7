#pragma once

#include "tools/board/BoardModel.h"
#include "tools/board/LocalWarp.h"
#include "tools/board/Outline.h"

#include <opencv2/core.hpp>

#include <vector>

namespace board {

// One fill of the board's drawing: an outline filled with copper (true) or
// laminate (false). The board is the fills in order, later ones on top.
struct Fill {
    Outline outline;
    bool copper = true;
};

// The fills no defect touches: the frame, the fiducials, the registration
// rings (on a dense board only the laminate over its area). The first fill is
// the board's area.
std::vector<Fill> fixedFills(const BoardModel& board);

// The fills of a board without defects: the fixed fills, then every motif
// (outer border, then its holes).
std::vector<Fill> boardFills(const BoardModel& board);

// The fills of a list of motif contours.
void appendMotifFills(const std::vector<MotifContour>& contours, std::vector<Fill>& out);

// Paints fills into an 8-bit canvas (255 copper, 0 laminate) through an
// affine transform from reference pixels to canvas pixels (pixel centres at
// integers in both). Antialiased fills give each pixel the share of its
// square they cover, so an edge's 50 % level lies on the outline; others a
// binary image of the pixels whose centres they cover.
void paintFills(const std::vector<Fill>& fills, const cv::Matx23d& toCanvas, bool antialiased, cv::Mat& canvas);
// The same with the warp's displacement, times warpScale, added after the affine.
void paintFills(const std::vector<Fill>& fills, const cv::Matx23d& toCanvas, const LocalWarp& warp, double warpScale,
                bool antialiased, cv::Mat& canvas);

}  // namespace board
