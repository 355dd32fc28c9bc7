/*
 * Holds contours addressed by id and answers position queries over all of them. findIndex turns an
 * id into a vector position and getCEL builds on it; at and both subCEL overloads go through
 * getCEL, so an unknown id makes them work on defaultCel. nearest and mostSimilar differ just in
 * the question they put to each contour and leave the choice among the answers to
 * bestOverContours. add and the assignment keep count and indexed in step with the stored ids,
 * which the direct look-up relies on.
 */
#include "foundation/contour/CELs.h"

#include "foundation/geometry/LineGeometry.h"

#include <cfloat>

template <class Pool>
void CELs<Pool>::add(const CEL& c) {
    // The new id equals its position only while count tracks the size.
    if (count != static_cast<int>(cels.size())) indexed = false;
    cels.push_back(c);
    // The copy's own id is overwritten. With count 7 and 5 stored contours, the new one sits at
    // position 5 with id 7, so indexed has to be off for findIndex to find it.
    cels.back().id = count;
    count += 1;
}

template <class Pool>
int CELs<Pool>::findIndex(int id) const {
    const int n = static_cast<int>(cels.size());
    // This trusts the flag without comparing ids. Code that reorders or erases elements of the
    // public vector must clear indexed, or a wrong contour comes back.
    if (indexed) return id >= 0 && id < n ? id : -1;
    // Where ids repeat, the scan answers with the first match.
    for (int i = 0; i < n; ++i) {
        if (cels[i].id == id) return i;
    }
    return -1;
}

template <class Pool>
const CEL& CELs<Pool>::getCEL(int id) const {
    const int i = findIndex(id);
    // The reference points into cels or at defaultCel, so it must not be held across an add, which
    // may reallocate the vector.
    return i >= 0 ? cels[i] : defaultCel;
}

template <class Pool>
CELPoint CELs<Pool>::at(const CELsIndex& i) const {
    if (!i.isValid()) return CELPoint(cv::Point2f(-1.0f, -1.0f));
    return getCEL(i.cel).at(i.pos);
}

template <class Pool>
CEL CELs<Pool>::subCEL(const CELsIndex& start) const {
    if (!start.isValid()) return CEL();
    return getCEL(start.cel).subCEL(start.pos);
}

template <class Pool>
CEL CELs<Pool>::subCEL(const CELsIndex& begin, const CELsIndex& end) const {
    // Only begin is checked for a valid position; end.pos is passed on as it is.
    if (!begin.isValid() || end.cel != begin.cel) return CEL();
    return getCEL(begin.cel).subCEL(begin.pos, end.pos);
}

template <class Pool>
template <class Query>
CELsIndex CELs<Pool>::bestOverContours(const CELPoint& q, float refLength, Query query) const {
    struct Candidate {
        const CEL* cel;
        CELsIndex index;
    };
    // Candidates keep pointers into cels, which stays unchanged for the whole call.
    PoolVector<Candidate> matched;
    for (const CEL& c : cels) {
        const CELIndex r = query(c);
        if (r.isValid()) matched.push_back(Candidate{&c, CELsIndex(c.id, r)});
    }
    if (matched.empty()) return CELsIndex();
    // A lone candidate wins whatever its distance, so no lengths are needed.
    if (matched.size() == 1) return matched.front().index;

    CELsIndex best;
    double bestDist = DBL_MAX;
    for (const Candidate& m : matched) {
        // Read the candidate on the contour it came from, even where ids repeat.
        double d = pointNorm(q.pos - m.cel->at(m.index.pos).pos);
        // With refLength 200 and a contour of length 50, (200 - 50) / 200 = 0.75 exceeds 0.7, so a
        // distance of 12 counts as 112. The penalty ranks candidates but does not exclude them.
        if (refLength > 0.0f) {
            float celLength = 0.0f;
            float maxSeg = 0.0f;
            m.cel->cachedLengths(celLength, maxSeg);
            // A contour shorter than 30 % of the reference counts 100 pixels farther.
            if ((refLength - celLength) / refLength > 0.7f) d += 100.0;
        }
        if (bestDist > d) {
            bestDist = d;
            best = m.index;
        }
    }
    return best;
}

template <class Pool>
CELsIndex CELs<Pool>::nearest(const CELPoint& q, float refLength, float maxDist, float maxAngle) const {
    return bestOverContours(q, refLength, [&](const CEL& c) { return c.nearest(q, maxDist, maxAngle); });
}

template <class Pool>
CELsIndex CELs<Pool>::mostSimilar(const CELPoint& q, float refLength, float maxDist) const {
    return bestOverContours(q, refLength, [&](const CEL& c) { return c.nearestAlongNormal(q, maxDist); });
}

template <class Pool>
CELs<Pool>& CELs<Pool>::operator=(const RefCELs& src) {
    // Resizing keeps existing elements, so a field not assigned in this loop would retain its
    // earlier value.
    cels.resize(src.cels.size());
    for (size_t i = 0; i < src.cels.size(); ++i) {
        const RefCEL& s = src.cels[i];
        CEL& d = cels[i];
        d.enabled = s.enabled;
        d.points.resize(s.points.size());
        for (size_t k = 0; k < s.points.size(); ++k) {
            d.points[k].pos = s.points[k].pos;
            d.points[k].dir = s.points[k].dir;
        }
        d.length = s.length;
        d.maxSegment = s.maxSegment;
        d.id = s.id;
        d.sourceId = s.sourceId;
        d.matched = s.matched;
        d.keys.resize(s.keys.size());
        for (size_t k = 0; k < s.keys.size(); ++k) d.keys[k] = CELIndex(s.keys[k].index, s.keys[k].t);
        d.fixedThinInfos.resize(s.fixedThinInfos.size());
        for (size_t k = 0; k < s.fixedThinInfos.size(); ++k) {
            const RefFixedThinInfo& from = s.fixedThinInfos[k];
            FixedThinInfo& to = d.fixedThinInfos[k];
            to.begin = CELIndex(from.begin.index, from.begin.t);
            to.middle = CELIndex(from.middle.index, from.middle.t);
            to.end = CELIndex(from.end.index, from.end.t);
            to.value = from.value;
        }
    }
    // The ids were copied unchanged, so count and indexed must come from the same source to match
    // them.
    count = src.count;
    indexed = src.indexed;
    tag = src.tag;
    return *this;
}

// The member definitions live in this source file, so another Pool type would need its own
// instantiation here to link.
template class CELs<ClassPageThreadPool>;
