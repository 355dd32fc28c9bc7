#include "pipeline/detectors/SelectGroup.h"

namespace {

bool rowMatches(float lo, float hi, float key) { return key >= lo && key < hi; }

// Keeps `value` when the two are equal or the comparison fails (NaN).
void lowerTo(float& value, float candidate) {
    if (candidate < value) value = candidate;
}

}  // namespace

SizeRangeRow6 selectGroup(const std::vector<SizeRangeRow6>& rows, float key) {
    SizeRangeRow6 result;
    for (const SizeRangeRow6& r : rows) {
        if (!rowMatches(r.lo, r.hi, key)) continue;
        // A result hi of 0 means nothing matched yet (a matched row with hi 0
        // leaves that mark, so the next match replaces it whole).
        if (result.hi == 0.f) {
            result = r;
            continue;
        }
        lowerTo(result.limit, r.limit);
        lowerTo(result.ratio, r.ratio);
        lowerTo(result.third, r.third);
        lowerTo(result.fourth, r.fourth);
    }
    return result;
}

SizeRangeRow3 selectGroup(const std::vector<SizeRangeRow3>& rows, float key) {
    SizeRangeRow3 result;
    for (const SizeRangeRow3& r : rows) {
        if (!rowMatches(r.lo, r.hi, key)) continue;
        if (result.hi == 0.f) {
            result = r;
            continue;
        }
        lowerTo(result.ratio, r.ratio);
    }
    return result;
}
