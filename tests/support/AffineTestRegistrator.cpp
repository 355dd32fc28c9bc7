#include "support/AffineTestRegistrator.h"

#include <opencv2/imgproc.hpp>

namespace {

cv::Point2f applyAffine(const cv::Mat& m, cv::Point2f p) {
    const double* r0 = m.ptr<double>(0);
    const double* r1 = m.ptr<double>(1);
    return cv::Point2f(static_cast<float>(r0[0] * p.x + r0[1] * p.y + r0[2]),
                       static_cast<float>(r1[0] * p.x + r1[1] * p.y + r1[2]));
}

}  // namespace

AffineTestRegistrator::AffineTestRegistrator() : AffineTestRegistrator(cv::Mat::eye(2, 3, CV_64F)) {}

AffineTestRegistrator::AffineTestRegistrator(const cv::Mat& onlineToRef) {
    CV_Assert(onlineToRef.size() == cv::Size(3, 2));
    onlineToRef.convertTo(onlineToRef_, CV_64F);
    cv::invertAffineTransform(onlineToRef_, refToOnline_);
}

AffineTestRegistrator AffineTestRegistrator::translation(cv::Point2f offset) {
    return scaling(1.0, offset);
}

AffineTestRegistrator AffineTestRegistrator::scaling(double s, cv::Point2f offset) {
    cv::Mat m = (cv::Mat_<double>(2, 3) << s, 0.0, offset.x, 0.0, s, offset.y);
    return AffineTestRegistrator(m);
}

cv::Mat AffineTestRegistrator::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const {
    refPt = applyAffine(onlineToRef_, onlinePt);
    return onlineToRef_.clone();
}

cv::Mat AffineTestRegistrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const {
    onlinePt = applyAffine(refToOnline_, refPt);
    return refToOnline_.clone();
}
