/*
 * Converts a window's contour pieces from online-image coordinates into contours in the
 * window-local reference frame.
 */
#include "pipeline/records/ContourSet.h"

#include "pipeline/records/WindowTransInfo.h"

void ContourSet::toCELs(const WindowTransInfo& window, CELs<ClassPageThreadPool>& out) const {
    out = CELs<ClassPageThreadPool>();
    out.cels.reserve(contours.size());
    const cv::Point2f origin = window.refRect.tl();
    for (size_t i = 0; i < contours.size(); ++i) {
        CEL c;
        c.id = static_cast<int>(i);
        c.sourceId = contours[i].id;
        c.points.reserve(contours[i].points.size());
        for (const cv::Point2f& p : contours[i].points) {
            // Maps first and shifts second, because origin is in reference coordinates: a point
            // mapped to (130, 45) with origin (100, 40) becomes (30, 5).
            c.points.emplace_back(window.onlineToRef.transform(p) - origin);
        }
        out.cels.push_back(std::move(c));
    }
    out.count = static_cast<int>(out.cels.size());
    out.tag = value;
}
