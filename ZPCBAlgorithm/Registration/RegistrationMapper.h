#pragma once

#include "ZPCBAlgorithm/Registration/IndexTuple.h"
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <vector>

// Maps points between the online and the reference frame through a set of
// matched pairs: a robust affine over the up to 12 nearest pairs when the
// best triangle among them spans the neighbourhood well (their least-squares
// affine when the robust consensus is itself nearly collinear), otherwise the
// mean translation of those pairs.
//
// Pairs are only ever appended (between parallel passes); mapping only reads
// the mapper and may run from many threads at once.
class RegistrationMapper : public RegistratorBase {
public:
    struct Params {
        Params();
        double minDistScale;       // floor of the distance divisor in the triangle score
        double colinearityThresh;  // coverage above which the affine path is taken (at most 0.5)
    };

    explicit RegistrationMapper(const Params& params);

    // Appends the pairs after the existing ones and rebuilds both search trees.
    void addTargets(const std::vector<PairedTarget>& targets);
    const std::vector<PairedTarget>& getTargets() const;

    // Maps one point and returns the transform used; appends the three pairs
    // of the chosen triangle to debugInfo (nothing with fewer than three pairs).
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt, std::vector<PairedTarget>& debugInfo) const;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, std::vector<PairedTarget>& debugInfo) const;

    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const override;

private:
    enum class Direction { OnlineToRef, RefToOnline };

    void checkParams();
    void buildKDTree();
    void eliminateOutliers(const std::vector<cv::Point2f>& src, cv::Mat dists, std::vector<int>& indices,
                           IndexTuple& best) const;
    cv::Mat mapPoint(Direction direction, cv::Point2f pt, cv::Point2f& mapped,
                     std::vector<PairedTarget>& debugInfo) const;

    Params params;
    std::vector<PairedTarget> targets;
    cv::Mat onlinePoints;
    cv::Ptr<cv::flann::Index> onlineKDTree;
    cv::Mat refPoints;
    cv::Ptr<cv::flann::Index> refKDTree;
};
