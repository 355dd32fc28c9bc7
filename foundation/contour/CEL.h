#pragma once

#include "foundation/contour/CELBase.h"
#include "foundation/contour/CELIndex.h"
#include "foundation/contour/CELPoint.h"
#include "foundation/contour/FixedThinInfo.h"
#include "foundation/memory/PoolAllocator.h"

// A contour record: the polyline with its id in its set, the number of the
// contour it was made from, two flags set by control-point matching, its key
// positions and its thin-part records. Keys and thin parts use the numbering
// of this contour's points; every renumbering goes through normalize or
// subCEL so that they stay on the same places.
class CEL : public CELBase {
public:
    int id = 0;
    int sourceId = -1;
    bool enabled = true;
    bool matched = false;
    PoolVector<CELIndex> keys;
    PoolVector<FixedThinInfo> fixedThinInfos;

    void smooth();
    // Resamples to 1.5-pixel spacing and carries the keys and the thin-part
    // positions along; invalid positions stay as they are.
    void normalize();

    // The nearest position, moved towards the nearest crossing of q's normal
    // line when that crossing is close by; {-1, -1} when nothing is within
    // maxDist.
    CELIndex nearestAlongNormal(const CELPoint& q, float maxDist) const;

    // The contour re-based at start, with the thin-part records renumbered to
    // it (records that no longer lie on it are dropped).
    CEL subCEL(CELIndex start) const;
    // The stretch from begin to end with this contour's sourceId and the
    // thin-part records clipped to the stretch.
    CEL subCEL(CELIndex begin, CELIndex end) const;
};
