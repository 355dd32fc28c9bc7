#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"
#include "pipeline/records/ContourSet.h"
#include "pipeline/records/CtrlPointMaps.h"
#include "pipeline/records/FeatureItem.h"
#include "pipeline/records/WindowTransInfo.h"

#include <vector>

// Everything known about one inspection window in stage two. Only
// onlineContours, trans, onlineCels, refCels, ctrlMaps and featureItems take
// part in learning (plus the pointMaps of ctrlMapsA and ctrlMapsC); the
// other members stay empty. Copies are deep.
struct OnlineWinInfo {
    ContourSet contourSetA;
    ContourSet contourSetB;
    ContourSet onlineContours;  // pieces from the online binary image, online coordinates
    ContourSet contourSetD;
    WindowTransInfo trans;
    CELs<ClassPageThreadPool> celsA;
    CELs<ClassPageThreadPool> onlineCels;  // window-local
    CELs<ClassPageThreadPool> celsC;
    CELs<ClassPageThreadPool> refCels;  // window-local; key positions are the control points
    std::vector<cv::Point2f> auxItems;
    CtrlPointMaps ctrlMapsA;
    CtrlPointMaps ctrlMaps;
    CtrlPointMaps ctrlMapsC;
    PoolVector<FeatureItem> featureItemsA;
    PoolVector<FeatureItem> featureItems;  // one per feature of the learn record, in order
    PoolVector<FeatureItem> featureItemsC;
};
