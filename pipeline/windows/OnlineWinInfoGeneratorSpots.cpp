/*
 * Places round spots in the online image by way of their bounding squares, with the same border
 * rule as for windows. Spots inside the reference area get one record each, in input order; weak
 * or badly placed ones are kept as invalid records, and the parallel loop's messages are printed
 * afterwards.
 */
#include "pipeline/windows/OnlineWinInfoGenerator.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "foundation/geometry/GeometryUtils.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr float kMinSpotValue = 10.0f;

// The square around the circle: centre (100, 50) and radius 4 give x from 96 to 104 and y from 46
// to 54.
cv::Rect2f spotRect(const CircleSpot& s) {
    return cv::Rect2f(s.center.x - s.radius, s.center.y - s.radius, 2 * s.radius, 2 * s.radius);
}

}  // namespace

void OnlineWinInfoGenerator::generateAll(const std::vector<CircleSpot>& spots, const RegistratorBase& registrator,
                                         const cv::Rect2f& onlineValidRect, const cv::Rect2f& refValidRect,
                                         std::vector<WindowPlacement>& out) const {
    std::vector<int> validIds;
    for (size_t i = 0; i < spots.size(); ++i) {
        if (isRectInside(spotRect(spots[i]), refValidRect)) validIds.push_back(static_cast<int>(i));
    }
    const cv::Rect2f onlineValid = onlineInset(onlineValidRect);
    const int count = static_cast<int>(validIds.size());
    out.resize(count);
    std::vector<std::string> diags(count);

#pragma omp parallel for schedule(static)
    for (int k = 0; k < count; ++k) {
        const int i = validIds[k];
        const CircleSpot& s = spots[i];
        WindowPlacement& p = out[k];
        // A weak spot is refused before the registrator is asked, but keeps its place so that
        // out[k] still matches validIds[k].
        if (s.value < kMinSpotValue) {
            p.trans.valid = false;
            continue;
        }
        try {
            p.trans.setRefRect(spotRect(s), registrator);
            // Here id is the position in spots, while sourceId below carries the spot's own id.
            p.trans.id = i;
            p.trans.valid = isRectInside(p.trans.onlineRect, onlineValid);
            if (!p.trans.valid) continue;
            p.sourceId = s.id;
            p.halfSize = cv::Point2f(p.trans.refRect.width / 2, p.trans.refRect.height / 2);
            p.spotValues[0] = s.value;
            p.spotValues[1] = s.secondValue;
            p.spotRadius[0] = s.radius;
            p.spotRadius[1] = s.secondRadius;
        } catch (const std::exception& e) {
            p.trans.valid = false;
            diags[k] = placementError("spot", i, e);
        }
    }

    printDiagnostics(diags);
}
