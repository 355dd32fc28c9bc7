#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "pipeline/records/FeatureWork.h"

struct LearnFeature;

// One reference feature of a window: its record in the learn data (not
// owned), its cut-out contours (window-local) and the detectors' work on it.
struct FeatureItem {
    const LearnFeature* info = nullptr;
    bool matched = false;  // POA found its control points and cut its contours
    CELs<ClassPageThreadPool> onlineCels;
    CELs<ClassPageThreadPool> refCels;
    FeatureWork work;
};
