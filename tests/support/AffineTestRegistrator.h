#pragma once

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <opencv2/core.hpp>

// Test mapper: maps every point by one fixed affine transform (online to
// reference) and its inverse, and returns that transform as the local one.
class AffineTestRegistrator : public RegistratorBase {
public:
    // Identity mapping.
    AffineTestRegistrator();
    // onlineToRef: 2x3 transform taking online points to reference points.
    explicit AffineTestRegistrator(const cv::Mat& onlineToRef);

    // Pure translation: ref = online + offset.
    static AffineTestRegistrator translation(cv::Point2f offset);
    // Uniform scaling about the origin followed by a translation: ref = s * online + offset.
    static AffineTestRegistrator scaling(double s, cv::Point2f offset = cv::Point2f());

    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const override;

    const cv::Mat& onlineToRef() const { return onlineToRef_; }
    const cv::Mat& refToOnline() const { return refToOnline_; }

private:
    cv::Mat onlineToRef_;
    cv::Mat refToOnline_;
};
