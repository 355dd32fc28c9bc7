/*
 * Keeps a forward matrix and its inverse, worked out once on construction; the factories end in
 * that same constructor, and each mapping applies one matrix and returns a copy.
 */
#include "tests/support/AffineTestRegistrator.h"

#include "ZPCBAlgorithm/Registration/NeighbourTriangle.h"

#include <opencv2/imgproc.hpp>

AffineTestRegistrator::AffineTestRegistrator() : AffineTestRegistrator(cv::Mat::eye(2, 3, CV_64F)) {}

AffineTestRegistrator::AffineTestRegistrator(const cv::Mat& onlineToRef) {
    // cv::Size takes width first, so this asks for 2 rows and 3 columns.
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
    refPt = zcv::applyAffine(onlineToRef_, onlinePt);
    // Cloned because cv::Mat copies share pixels, and a caller's edit would change later mappings.
    return onlineToRef_.clone();
}

cv::Mat AffineTestRegistrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const {
    onlinePt = zcv::applyAffine(refToOnline_, refPt);
    return refToOnline_.clone();
}
