#pragma once

// A candidate triangle of three neighbours (positions i < j < k in the
// neighbour list) with the measures that rank it: a larger, rounder triangle
// close to the query point scores higher.
struct IndexTuple {
    IndexTuple() = default;
    IndexTuple(int i, int j, int k, double distScale, double compactness, double coverage)
        : i(i), j(j), k(k), distScale(distScale), compactness(compactness), coverage(coverage) {}

    double score() const { return coverage * compactness / distScale; }

    // Ranks the better-scored tuple first.
    bool operator<(const IndexTuple& other) const { return score() > other.score(); }

    int i = 0;
    int j = 0;
    int k = 0;
    double distScale = 0.0;    // max(minDistScale, mean distance of the three from the query)
    double compactness = 0.0;  // 21 * area / perimeter^2, about 1.01 when equilateral
    double coverage = 0.0;     // area / (pi * mean distance^2), times the caller's factor
};
