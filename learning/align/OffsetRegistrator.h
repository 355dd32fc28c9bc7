#pragma once

#include "foundation/geometry/AffineTransformer.h"
#include "learning/results/LearnParamBlocks.h"
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <opencv2/core.hpp>

#include <vector>

// Predicts where a reference point lies in the online image before any real
// registration exists, and how far around the prediction a search must look.
// It knows one anchor pair (anchor mode) or the align targets matched so far
// (correspondence mode), and scales reference distances into online pixels by
// the two physical pixel sizes.
//
// Predictions need a finite, positive ratio refPixelSize / pixelSize on both
// axes; without one (a station calibration without pixel size gives zeros)
// usable() is false and every mapping returns the invalid point (-1, -1) with
// a zero search size, so callers can report the failure instead of rounding
// a non-finite value. A non-finite reference point in correspondence mode
// gives the same invalid prediction.
//
// Mapping only reads the object and may run on several threads at once;
// setParams and setCorrespondences must not overlap with it.
class OffsetRegistrator : public RegistratorBase {
public:
    struct Params {
        float refPixelSize = 0.f;             // physical size of one reference pixel
        cv::Point2f pixelSize{0.f, 0.f};      // physical size of one online pixel, x and y
        MatchPair anchor;                     // one board point seen in both images
        cv::Size2f baseError{1024.f, 1024.f}; // search half-size at the anchor, online pixels
        cv::Size2f errorRate{0.05f, 0.05f};   // its growth per reference pixel of distance
    };

    // One matched point in both images.
    struct Correspondence {
        cv::Point2f ref;
        cv::Point2f online;
    };

    explicit OffsetRegistrator(const Params& params);

    Params getParams() const { return params; }

    // Replaces the block and returns to anchor mode; globalAffine keeps its
    // value until the next setCorrespondences.
    void setParams(const Params& params);

    // Switches to correspondence mode with the pairs (refPoints[i],
    // onlinePoints[i]) and refits globalAffine (online to reference). Lists of
    // different length change nothing; empty lists return to anchor mode.
    void setCorrespondences(const std::vector<cv::Point2f>& refPoints, const std::vector<cv::Point2f>& onlinePoints);
    void getCorrespondences(std::vector<cv::Point2f>& refPoints, std::vector<cv::Point2f>& onlinePoints) const;

    // Whether the pixel sizes allow a finite prediction.
    bool usable() const;

    using RegistratorBase::mapOnlineToRef;
    // The inverse of the prediction: the anchor's scaling in anchor mode,
    // globalAffine in correspondence mode. Returns that online-to-reference
    // transform; (-1, -1) and the identity when not usable.
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override;

    // The prediction with the integer search half-size for registration
    // targets: (64, 64) from the anchor or from a single cone, (48, 48) when
    // matched targets surround the point.
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, cv::Point& regErrSize) const override;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const override;
    // The prediction with the search half-size for align targets.
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, cv::Point2f& errSize) const;

private:
    cv::Mat calcOnlinePoint(cv::Point2f p, cv::Point2f& online, cv::Point2f& errSize, cv::Point& regErrSize) const;
    cv::Point2f predictFrom(cv::Point2f p, cv::Point2f ref, cv::Point2f online) const;
    bool predictFromCorrespondences(cv::Point2f p, cv::Point2f& online, float& distance, cv::Point& regErrSize) const;

    Params params;
    std::vector<Correspondence> correspondences;
    AffineTransformer globalAffine;  // online to reference, fitted to the correspondences
};
