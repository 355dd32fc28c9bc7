#pragma once

#include "platform/offlinedata/PointKey.h"
#include "foundation/contour/CELsIndex.h"

#include <map>

// Control points of a window's reference contours and their correspondence
// with positions on the online contours. Looking up a missing key creates
// the invalid position (cel -1).
struct CtrlPointMaps {
    std::map<PointKey, CELsIndex> pointMap;            // control point -> key position on refCels
    std::map<CELsIndex, CELsIndex> refToOnlineMap;     // reference key -> online position (may be invalid)
    std::map<CELsIndex, CELsIndex> onlineToRefMap;     // valid online position -> reference key
};

// A control point located in refCels: the CEL's index and the index into
// that CEL's key list.
struct IdPair {
    int cel = -1;
    int key = -1;
};
