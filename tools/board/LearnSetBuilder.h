#pragma once

#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tools/board/BoardModel.h"

#include <memory>

namespace board {

// The learn set of a board: reference and critical images, corner and align
// targets cut from the reference image, registration targets drawn at
// `scale` times the reference resolution, one learn window per window model
// with its window-local contours, keys, control points and features, border
// masks per unit, one threshold record over the repeated units, the plane
// clearances, and the calibration of an align station.
std::shared_ptr<PCBOfflineDataImpl> buildLearnSet(const BoardModel& board);

// The station the learn set belongs to: the left align station of the upper
// group in the calibration buildLearnSet writes.
constexpr int kStationId = 1;

}  // namespace board
