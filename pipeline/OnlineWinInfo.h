#pragma once

#include "foundation/CELs.h"
#include "foundation/ClassPageThreadPool.h"
#include "foundation/PoolAllocator.h"
#include "pipeline/ContourSet.h"
#include "pipeline/CtrlPointMaps.h"
#include "pipeline/FeatureItem.h"
#include "pipeline/WindowTransInfo.h"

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
