/*
 * Computes the overlap in two passes through the registrator: the online corners give
 * refValidRect, whose own corners then give onlineValidRect. The order matters, since the second
 * pass reads the first one's output.
 */
#include "ZPCBAlgorithm/Registration/ValidOverlapRects.h"

#include <algorithm>

namespace {

// Axis-aligned rectangle spanned by two points.
cv::Rect2f spanned(cv::Point2f p, cv::Point2f q) {
    // Minima and maxima keep width and height non-negative whichever corner comes first.
    const float x = std::min(p.x, q.x), y = std::min(p.y, q.y);
    return cv::Rect2f(x, y, std::max(p.x, q.x) - x, std::max(p.y, q.y) - y);
}

}  // namespace

void validOverlapRects(const RegistratorBase& registrator, const cv::Rect& onlineImageRect,
                       const cv::Rect& refImageRect, cv::Rect2f& onlineValidRect, cv::Rect2f& refValidRect) {
    const float w = static_cast<float>(onlineImageRect.width);
    const float h = static_cast<float>(onlineImageRect.height);
    cv::Point2f ref_tl, ref_tr, ref_br, ref_bl;
    registrator.mapOnlineToRef(cv::Point2f(0.f, 0.f), ref_tl);
    registrator.mapOnlineToRef(cv::Point2f(w, 0.f), ref_tr);
    registrator.mapOnlineToRef(cv::Point2f(w, h), ref_br);
    registrator.mapOnlineToRef(cv::Point2f(0.f, h), ref_bl);
    // Intersecting both diagonals trims the tilt: corners at (0,2), (100,0), (102,50) and (2,52)
    // span x 0..102, y 2..50 and x 2..100, y 0..52, leaving x 2..100, y 2..50.
    refValidRect = spanned(ref_tl, ref_br) & spanned(ref_tr, ref_bl) & cv::Rect2f(refImageRect);

    const cv::Rect2f& r = refValidRect;
    cv::Point2f online_tl, online_tr, online_br, online_bl;
    registrator.mapRefToOnline(cv::Point2f(r.x, r.y), online_tl);
    registrator.mapRefToOnline(cv::Point2f(r.x + r.width, r.y), online_tr);
    registrator.mapRefToOnline(cv::Point2f(r.x + r.width, r.y + r.height), online_br);
    registrator.mapRefToOnline(cv::Point2f(r.x, r.y + r.height), online_bl);
    onlineValidRect = spanned(online_tl, online_br) & spanned(online_tr, online_bl) & cv::Rect2f(onlineImageRect);
}
