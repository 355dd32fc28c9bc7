#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"

// A drill window of the inspection side, reduced to the contour sets the
// drill-window view draws. Contours are in the view's source coordinates;
// the third and fourth sets decide the drawn area.
struct DrillWinInfo {
    CELs<ClassPageThreadPool> firstCels;
    CELs<ClassPageThreadPool> secondCels;
    CELs<ClassPageThreadPool> thirdCels;
    CELs<ClassPageThreadPool> fourthCels;
};
