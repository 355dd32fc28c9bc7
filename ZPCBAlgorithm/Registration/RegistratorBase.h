#pragma once

#include <opencv2/core.hpp>

// Point mapping between the online image and the reference frame (reference
// coordinates at the online scale). Every mapping returns the local 2x3 CV_64F
// transform it used, so callers can carry a neighbourhood along with the point.
//
// Mapping only reads the registrator: implementations keep all per-call state
// local, since later stages map from several threads at once.
class RegistratorBase {
public:
    virtual ~RegistratorBase() = default;

    // As the two-argument form; error receives the search half-size (x, y) in
    // online pixels around the returned point, (32, 32) by default.
    virtual cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt, cv::Point& error) const;
    virtual cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const = 0;
    virtual cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, cv::Point& error) const;
    virtual cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const = 0;
};
