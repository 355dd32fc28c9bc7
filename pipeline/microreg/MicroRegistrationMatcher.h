#pragma once

#include "foundation/contour/CELPoint.h"
#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"
#include "pipeline/microreg/KeyPointList.h"
#include "pipeline/microreg/KeyPointOffset.h"
#include "pipeline/microreg/KeyPointPairs.h"
#include "pipeline/microreg/LineConstraint.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

// Measures how far the online contours of a window lie from its reference
// contours. Both sets are in window-local reference coordinates; what is left
// between them is a residual of a few pixels. The translation comes from
// reference points grouped by tangent direction, each group giving the shift
// along its normal; the affine fits from point-to-line constraints on grid
// key points. All operations only read the object, so one matcher serves
// many threads as long as nobody changes its parameters meanwhile.
class MicroRegistrationMatcher {
public:
    struct Params {
        float minDirCos = std::cos(0.08726646f);  // a point joins a group within 5 degrees
        float maxDist = 15.0f;                    // nearest-point search distance of pairKeyPoints
        float maxAngle = 0.1745329f;              // largest reference/online tangent angle, radians
        float maxRadialDeviation = 1.1f;          // isCircleLike: tangent off the perpendicular to its radius
        float circleTolerance = 2.0f;             // estimateCircleLikeAffine hands twice this to the solver
    };

    using Contours = CELs<ClassPageThreadPool>;
    using AffineModel = cv::Vec<float, 6>;  // a00, a01, a10, a11, tx, ty (normalised coordinates)
    using ShearModel = cv::Vec<float, 3>;   // s, tx, ty

    MicroRegistrationMatcher() = default;
    explicit MicroRegistrationMatcher(const Params& params) : params(params) {}

    // The translation to add to the online points to lay them on the
    // reference, written in every case, and a score in [0, 1] (0 when
    // nothing could be measured).
    float estimateOffset(const Contours& online, const Contours& reference, cv::Point2f& offset, bool show) const;

    // The sixteen direction groups of the reference points, in table order.
    std::vector<KeyPointList> groupByDirection(const Contours& reference) const;
    // Up to ten reference/online pairs per group, sampled coarse to fine.
    std::vector<KeyPointPairs> pairKeyPoints(const std::vector<KeyPointList>& lists, const Contours& online) const;
    // Mean offset and weight of every group.
    std::vector<KeyPointOffset> directionOffsets(const std::vector<KeyPointPairs>& pairs) const;
    // The shift t solved from the groups that agree; `offsets` is sorted by
    // weight and cut to the groups used. Returns the score.
    float solveOffset(std::vector<KeyPointOffset>& offsets, cv::Point2f& t) const;
    // At most one point per block of a 5 x 5 grid over 256 x 256 pixels and
    // tangent bin of 15 degrees: the middle one of its bin.
    void blockKeyPoints(const Contours& contours, PoolVector<CELPoint>& out) const;

    // The affine (full, or one shear and a translation when the key points lie
    // along a strip no wider than minSide) that maps online window points onto
    // the reference; the identity when nothing matches.
    cv::Matx23d estimateAffine(const Contours& online, const Contours& reference, float minSide, bool show) const;

    // Exact gradients of the mean squared constraint residual.
    static AffineModel gradientAffine(const PoolVector<LineConstraint>& targets, const AffineModel& model);
    static ShearModel gradientShearX(const PoolVector<LineConstraint>& targets, const ShearModel& model);
    static ShearModel gradientShearY(const PoolVector<LineConstraint>& targets, const ShearModel& model);
    // Fixed-step gradient descent; nothing happens without constraints.
    static void descendAffine(const PoolVector<LineConstraint>& targets, AffineModel& model, int iterations,
                              float rate);
    static void descendShearX(const PoolVector<LineConstraint>& targets, ShearModel& model, int iterations,
                              float rate);
    static void descendShearY(const PoolVector<LineConstraint>& targets, ShearModel& model, int iterations,
                              float rate);

    // The circle-like solver's map of the online contours onto the polar
    // profile of the reference contours.
    cv::Matx23d estimateCircleLikeAffine(const Contours& online, const Contours& reference, bool show) const;
    // True when the points run round their centroid in one sense with
    // tangents near perpendicular to the radius.
    bool isCircleLike(const Contours& contours) const;

    Params params;

private:
    // A copy of the contours with their positions mapped by m (diagnostic drawings).
    static Contours transformed(const cv::Matx23d& m, const Contours& in);
};
