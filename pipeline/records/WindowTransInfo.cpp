/*
 * Keeps a window's transforms between the reference image, the online image and window-local
 * coordinates consistent. The transform pair comes from the registrator or from a later
 * correction; either way deriveFromRefToOnline runs last, because windowToOnline, the corners and
 * onlineRect depend on the new refToOnline and on refRect.
 */
#include "pipeline/records/WindowTransInfo.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "foundation/geometry/GeometryUtils.h"

namespace {

// Left and top at the smaller coordinates, size the differences to the larger ones.
cv::Rect2f spannedRect(cv::Point2f a, cv::Point2f b) {
    return cv::Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

AffineTransformer translation(double dx, double dy) { return AffineTransformer(cv::Matx23d(1, 0, dx, 0, 1, dy)); }

}  // namespace

void WindowTransInfo::setRefRect(const cv::Rect2f& rect, const RegistratorBase& registrator) {
    refRect = rect;
    calcTransforms(registrator);
}

void WindowTransInfo::calcTransforms(const RegistratorBase& registrator) {
    const cv::Point2f refLoc = (refRect.tl() + refRect.br()) / 2;
    cv::Point2f onlineLoc;
    const cv::Mat regM = registrator.mapRefToOnline(refLoc, onlineLoc);
    // Converts any depth; anything but a one-channel 2x3 raises OpenCV's assertion.
    const cv::Matx23d m = regM;
    refToOnline = AffineTransformer(m);
    onlineToRef = refToOnline.inv();
    deriveFromRefToOnline();
}

void WindowTransInfo::applyCorrection(const AffineTransformer& correction) {
    const double tx = refRect.x;
    const double ty = refRect.y;
    // Composes in order of application: online to reference, into window-local, correct, back out.
    // With refRect at (100, 40) and a correction shifting by (2, 0), a point mapped to (130, 45)
    // goes through (30, 5) and (32, 5) to (132, 45).
    AffineTransformer corrected = AffineTransformer::compose(onlineToRef, translation(-tx, -ty));
    corrected = AffineTransformer::compose(corrected, correction);
    onlineToRef = AffineTransformer::compose(corrected, translation(tx, ty));
    refToOnline = onlineToRef.inv();
    deriveFromRefToOnline();
}

void WindowTransInfo::deriveFromRefToOnline() {
    windowToOnline = translation(refRect.x, refRect.y);
    windowToOnline.append(refToOnline);
    const float x0 = refRect.x;
    const float y0 = refRect.y;
    const float x1 = refRect.x + refRect.width;
    const float y1 = refRect.y + refRect.height;
    // The corners run round the rectangle, so 0 and 2, and 1 and 3, are diagonals; under rotation
    // one diagonal alone may not span the bounds.
    corners[0] = refToOnline.transform(cv::Point2f(x0, y0));
    corners[1] = refToOnline.transform(cv::Point2f(x1, y0));
    corners[2] = refToOnline.transform(cv::Point2f(x1, y1));
    corners[3] = refToOnline.transform(cv::Point2f(x0, y1));
    // OpenCV's union: an empty rectangle gives the other one.
    onlineRect = spannedRect(corners[0], corners[2]) | spannedRect(corners[1], corners[3]);
}

cv::Point2f WindowTransInfo::toOnlineWindow(cv::Point2f p) const {
    return refToOnline.transform(p + refRect.tl()) - onlineRect.tl();
}

std::vector<cv::Point2f> WindowTransInfo::toOnlineWindow(std::vector<cv::Point2f> points) const {
    // Overwrites the parameter's own copy, so a list passed by name stays unchanged.
    for (cv::Point2f& p : points) p = toOnlineWindow(p);
    return points;
}

bool WindowTransInfo::isInside(const cv::Rect2f& a, const cv::Rect2f& b) const {
    return isRectInside(refRect, a) && isRectInside(onlineRect, b);
}
