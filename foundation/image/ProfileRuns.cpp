/*
 * Builds a 0/1 mask from a 1-D profile with two thresholds, and turns a mask into index runs. The
 * mask starts from the strong entries and grows outward through a queue, so a weak entry is set
 * only when a chain of accepted neighbours links it to a strong one. The two functions share no
 * state.
 */
#include "foundation/image/ProfileRuns.h"

#include <deque>

void hysteresisThreshold(const PoolVector<float>& values, float high, float low, PoolVector<uchar>& mask) {
    const size_t n = values.size();
    mask.assign(n, 0);
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) mask[i] = high <= values[i] ? 1 : 0;
    if (n == 1) return;

    // Seeds: the unset neighbours of every set entry.
    std::deque<size_t> seed;
    if (mask[0] == 1 && mask[1] == 0) seed.push_back(1);
    for (size_t i = 1; i + 1 < n; ++i) {
        if (mask[i] != 1) continue;
        if (mask[i - 1] == 0) seed.push_back(i - 1);
        if (mask[i + 1] == 0) seed.push_back(i + 1);
    }
    if (mask[n - 1] == 1 && mask[n - 2] == 0) seed.push_back(n - 2);

    while (!seed.empty()) {
        const size_t k = seed.front();
        seed.pop_front();
        // A rejected entry stays 0 and passes nothing on. With high 5 and low 2, values 3 6 1 3
        // give mask 1 1 0 0.
        if (!(low <= values[k])) continue;
        mask[k] = 1;
        if (k >= 1 && mask[k - 1] == 0) seed.push_back(k - 1);
        if (k + 1 < n && mask[k + 1] == 0) seed.push_back(k + 1);
    }
}

void maskToRuns(const PoolVector<uchar>& mask, PoolVector<PoolVector<int>>& runs) {
    runs.clear();
    const int n = static_cast<int>(mask.size());
    int i = 0;
    while (i < n) {
        if (mask[i] == 0) {
            ++i;
            continue;
        }
        // Any non-zero entry continues a run, so every step advances.
        const int begin = i;
        while (i < n && mask[i] != 0) ++i;
        runs.push_back(PoolVector<int>{begin, i - 1});
    }
    // Mask 0 1 1 0 0 gives {1, 2}, widened here to {0, 3}.
    for (PoolVector<int>& run : runs) {
        if (run[0] > 0) run[0] -= 1;
        if (run[1] < n - 1) run[1] += 1;
    }
}
