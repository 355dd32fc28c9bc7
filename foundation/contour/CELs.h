#pragma once

#include "foundation/contour/CEL.h"
#include "foundation/contour/CELPoint.h"
#include "foundation/contour/CELsIndex.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"
#include "platform/offlinedata/RefCELs.h"

#include <cstddef>

// The contour set of one side (online or reference) of a window or feature.
// Contours are found by id; `count` is the next id that add hands out and
// `indexed` says that every id equals its contour's position, so look-up may
// index directly. Ids that are not present answer with the empty default
// contour. The Pool argument names the memory pool behind the vectors; the
// system uses ClassPageThreadPool only.
template <class Pool>
class CELs {
public:
    PoolVector<CEL> cels;
    int count = 0;
    bool indexed = true;
    CEL defaultCel;
    bool tag = false;

    // Appends a copy of c with id = count, then count += 1.
    void add(const CEL& c);

    // The contour with that id, else the (read-only) default contour.
    const CEL& getCEL(int id) const;
    // Position in cels of the contour with that id, or -1; the way to reach a
    // contour by id for writing.
    int findIndex(int id) const;

    // The point at a position; (-1, -1) with a zero direction when i is invalid.
    CELPoint at(const CELsIndex& i) const;
    // The contour re-based at start; an empty contour for an invalid start.
    CEL subCEL(const CELsIndex& start) const;
    // The stretch between two positions of one contour; an empty contour
    // unless begin is valid and end names the same contour.
    CEL subCEL(const CELsIndex& begin, const CELsIndex& end) const;

    // The best position over all contours for q: the candidate nearest to
    // q.pos, where a contour shorter than 30 % of refLength (refLength > 0)
    // counts 100 pixels farther; the first wins ties. {-1, {-1, 0}} for none.
    // nearest asks each contour for CELBase::nearest, mostSimilar for
    // CEL::nearestAlongNormal.
    CELsIndex nearest(const CELPoint& q, float refLength, float maxDist, float maxAngle) const;
    CELsIndex mostSimilar(const CELPoint& q, float refLength, float maxDist) const;

    // Takes over the loader's reference contours field by field; defaultCel
    // stays as it is.
    CELs& operator=(const RefCELs& src);

    size_t size() const { return cels.size(); }
    bool empty() const { return cels.empty(); }
    CEL& operator[](size_t i) { return cels[i]; }
    const CEL& operator[](size_t i) const { return cels[i]; }
    typename PoolVector<CEL>::iterator begin() { return cels.begin(); }
    typename PoolVector<CEL>::iterator end() { return cels.end(); }
    typename PoolVector<CEL>::const_iterator begin() const { return cels.begin(); }
    typename PoolVector<CEL>::const_iterator end() const { return cels.end(); }

private:
    template <class Query>
    CELsIndex bestOverContours(const CELPoint& q, float refLength, Query query) const;
};

extern template class CELs<ClassPageThreadPool>;
