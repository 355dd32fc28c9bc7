/*
 * Repeatedly reselects the points around the centre and moves it to their weighted mean; points at
 * x = 0 and 2 with weights 1 and 3 pull it to 1.5.
 */
#include "foundation/geometry/WeightedCenter.h"

PoolVector<uchar> weightedCenter(const PoolVector<cv::Point2f>& points, const PoolVector<float>& weights,
                                 cv::Point2f& center, float radius) {
    const size_t n = points.size();
    PoolVector<uchar> selected(n, 0);
    if (weights.size() != n) return selected;
    const float r2 = radius * radius;
    for (int pass = 0; pass < kWeightedCenterMaxPasses; ++pass) {
        cv::Point2f ave(0.f, 0.f);
        float sum = 0.f;
        for (size_t k = 0; k < n; ++k) {
            const cv::Point2f diff = center - points[k];
            if (r2 >= diff.x * diff.x + diff.y * diff.y) {
                ave += points[k] * weights[k];
                sum += weights[k];
                selected[k] = 1;
            } else {
                selected[k] = 0;
            }
        }
        // Leaving here avoids dividing by zero and keeps the centre.
        if (sum == 0.f) break;
        const cv::Point2f next = ave / sum;
        if (next == center) break;
        // If the pass limit ends the loop, the flags describe the centre before this move.
        center = next;
    }
    return selected;
}
