/*
 * Copies the contours that touch a mask into a new set, leaving the renumbering to add.
 */
#include "foundation/contour/CELsFilter.h"

#include "foundation/image/MaskUtils.h"

CELs<ClassPageThreadPool> CELsFilter::filter(const CELs<ClassPageThreadPool>& cels, const cv::Mat& mask,
                                             cv::Point2f offset) {
    CELs<ClassPageThreadPool> filtered;
    for (const CEL& c : cels.cels) {
        for (const CELPoint& p : c.points) {
            if (isMaskSet(p.pos + offset, mask)) {
                filtered.add(c);
                // Without this break a contour would be added once per hit.
                break;
            }
        }
    }
    return filtered;
}
