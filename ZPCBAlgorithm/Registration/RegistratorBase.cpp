/*
 * Supplies the error-reporting mappings for registrators without their own estimate: a constant
 * half-size is written first, then the pure virtual two-argument form maps the point.
 */
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

namespace {
const cv::Point kDefaultSearchError(32, 32);
}  // namespace

cv::Mat RegistratorBase::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt, cv::Point& error) const {
    error = kDefaultSearchError;
    return mapOnlineToRef(onlinePt, refPt);
}

cv::Mat RegistratorBase::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, cv::Point& error) const {
    error = kDefaultSearchError;
    return mapRefToOnline(refPt, onlinePt);
}
