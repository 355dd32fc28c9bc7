#include "foundation/contour/CEL.h"

#include "foundation/contour/CELSegment.h"

#include <algorithm>

namespace {

enum class Role { Begin, Middle, End };

// Renumbers positions of a polyline of n points onto its startFrom(s)
// re-basing (s already snapped). The result has `count` points.
class RebaseMap {
public:
    RebaseMap(int n, bool closed, CELIndex s, int count) : n_(n), closed_(closed), s_(s), count_(count) {}

    // False when p has no place on the re-based polyline (off the polyline,
    // or on the first segment of an open one, which re-basing drops).
    bool map(CELIndex p, Role role, CELIndex& out) const {
        if (!p.isValid()) {
            out = p;  // a missing position stays missing
            return true;
        }
        if (p.index > n_ - 1) return false;
        if (p.index == n_ - 1) p.t = 0.0f;
        if (s_.index == 0 && s_.t == 0.0f) {
            out = p;
            return true;
        }
        const int j = p.index;
        const float u = p.t;
        if (!closed_ && j == 0 && (s_.index > 0 || u < s_.t)) return false;

        if (j > s_.index) {
            out = CELIndex(j - s_.index, u);
        } else if (j < s_.index) {
            out = CELIndex(n_ - 1 - s_.index + j, u);
        } else if (u == s_.t) {
            // At the new start: an end closes the contour, anything else opens it.
            out = role == Role::End ? CELIndex(count_ - 1, 0.0f) : CELIndex(0, 0.0f);
        } else if (u > s_.t || s_.t == 0.0f) {
            out = CELIndex(0, (u - s_.t) / (1.0f - s_.t));
        } else {
            // Between vertex s.index and the new start: the closing segment.
            out = CELIndex(count_ - 2, u / s_.t);
        }
        return true;
    }

private:
    int n_;
    bool closed_;
    CELIndex s_;
    int count_;
};

// A range as one or two pieces: begin after end runs through the closing vertex.
int splitAtClosing(const CELIndex& begin, const CELIndex& end, int n, CELSegment pieces[2]) {
    if (begin <= end) {
        pieces[0] = CELSegment(begin, end);
        return 1;
    }
    pieces[0] = CELSegment(begin, CELIndex(n - 1, 0.0f));
    pieces[1] = CELSegment(CELIndex(0, 0.0f), end);
    return 2;
}

// Position p, lying within `base`, in the numbering of range(base.begin, base.end).
CELIndex toRangeNumbering(const CELIndex& p, const CELSegment& base) {
    const int b = base.begin.index;
    const int e = base.end.index;
    // range() starts at the vertex itself unless the fraction is positive; likewise at the end.
    const float bt = std::max(base.begin.t, 0.0f);
    const float et = std::max(base.end.t, 0.0f);
    if (p.index == b) {
        // The first segment runs from the begin to the next vertex, or to the end when it lies there too.
        const float span = (e > b ? 1.0f : et) - bt;
        return CELIndex(0, span > 0.0f ? (p.t - bt) / span : 0.0f);
    }
    if (p.index == e) {
        // The last segment runs from vertex e to the end.
        return CELIndex(e - b, et > 0.0f ? p.t / et : 0.0f);
    }
    return CELIndex(p.index - b, p.t);
}

FixedThinInfo clipToRange(const CELSegment& inter, const CELSegment& base) {
    FixedThinInfo info;
    info.begin = toRangeNumbering(inter.begin, base);
    if (info.begin.t < 0.001f) info.begin.t = 0.0f;
    info.end = toRangeNumbering(inter.end, base);
    if (info.end.t > 0.999f) info.end = CELIndex(info.end.index + 1, 0.0f);
    return info;
}

}  // namespace

CEL CEL::subCEL(CELIndex start) const {
    CEL cel;
    static_cast<CELBase&>(cel) = startFrom(start);
    if (cel.points.empty()) return cel;

    const RebaseMap rebase(size(), isClosed(), snappedStart(start), static_cast<int>(cel.points.size()));
    for (const FixedThinInfo& info : fixedThinInfos) {
        FixedThinInfo moved = info;
        if (rebase.map(info.begin, Role::Begin, moved.begin) && rebase.map(info.middle, Role::Middle, moved.middle) &&
            rebase.map(info.end, Role::End, moved.end)) {
            cel.fixedThinInfos.push_back(moved);
        }
    }
    return cel;
}

CEL CEL::subCEL(CELIndex begin, CELIndex end) const {
    CEL cel;
    static_cast<CELBase&>(cel) = range(begin, end);
    cel.sourceId = sourceId;
    if (cel.points.empty()) return cel;

    const int n = size();
    CELSegment celSegs[2];
    const int celCount = splitAtClosing(clampToLast(begin), clampToLast(end), n, celSegs);
    for (const FixedThinInfo& info : fixedThinInfos) {
        if (!info.begin.isValid() || !info.end.isValid() || info.begin.index > n - 1 || info.end.index > n - 1) {
            continue;
        }
        CELSegment thinSegs[2];
        const int thinCount = splitAtClosing(clampToLast(info.begin), clampToLast(info.end), n, thinSegs);
        for (int c = 0; c < celCount; ++c) {
            for (int t = 0; t < thinCount; ++t) {
                const CELSegment inter(std::max(celSegs[c].begin, thinSegs[t].begin),
                                       std::min(celSegs[c].end, thinSegs[t].end));
                if (!(inter.begin < inter.end)) continue;
                if (c == 0) {
                    cel.fixedThinInfos.push_back(clipToRange(inter, celSegs[0]));
                } else {
                    // The second piece follows the first in the sub-contour's numbering.
                    FixedThinInfo clipped = clipToRange(inter, celSegs[1]);
                    const int shift = celSegs[0].end.index - celSegs[0].begin.index;
                    clipped.begin.index += shift;
                    clipped.end.index += shift;
                    cel.fixedThinInfos.push_back(clipped);
                }
            }
        }
    }
    return cel;
}
