#pragma once

#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"
#include "pipeline/records/CtrlPointMaps.h"
#include "pipeline/records/FeatureItem.h"
#include "platform/offlinedata/PointKey.h"

#include <opencv2/core/types.hpp>

#include <vector>

struct LearnFeature;

// Control-point correspondence of one window: finds each reference control
// point on the online contours, decides which contours match as a whole,
// and cuts every feature's pieces between its control points. Stateless
// beyond its parameters; the operations may run for different windows on
// several threads at once.
class POA {
public:
    using Contours = CELs<ClassPageThreadPool>;

    struct Params {
        float searchDistance = 15.0f;  // along a control point's normal, in pixels
        float secondValue = 0.5f;      // carried only
    };

    explicit POA(const Params& params) : params_(params) {}

    // Fills maps.refToOnlineMap and maps.onlineToRefMap (expected empty) from
    // maps.pointMap, appends the found positions to the online keys, sorts
    // the keys of both sets and sets the online `enabled` and both sides'
    // `matched` flags. A reference contour stays matched only when each of
    // its keys reached a matched online contour.
    void matchControlPoints(Contours& refCels, Contours& onlineCels, CtrlPointMaps& maps) const;

    // items := one per feature, with the feature's pieces cut by
    // buildFeatureCels; items is expected fresh.
    void buildFeatureItems(const std::vector<LearnFeature>& features, const Contours& refCels,
                           const Contours& onlineCels, const CtrlPointMaps& maps,
                           PoolVector<FeatureItem>& items) const;

    // Appends the feature's reference and online pieces between its control
    // points (one point: the whole contours re-based there; otherwise the
    // pairs (0, 1), (2, 3), ...) and returns whether the feature matched.
    bool buildFeatureCels(Contours& refOut, Contours& onlineOut, const Contours& refCels, const Contours& onlineCels,
                          const std::vector<PointKey>& points, const CtrlPointMaps& maps) const;

    // The online position of a reference control point within searchDistance
    // along its normal; invalid when there is none.
    CELsIndex findOnlinePosition(const Contours& onlineCels, const CELPoint& ctrlPoint, float refLength) const;

    // Distance from q to the segment p0-p1; foot := the nearest point on it.
    float fitLineFoot(cv::Point2f p0, cv::Point2f p1, cv::Point2f q, cv::Point2f& foot) const;

    const Params& params() const { return params_; }

private:
    bool singlePointFeature(Contours& refOut, Contours& onlineOut, const Contours& refCels,
                            const Contours& onlineCels, const PointKey& point, const CtrlPointMaps& maps) const;
    bool pairFeature(Contours& refOut, Contours& onlineOut, const Contours& refCels, const Contours& onlineCels,
                     const PointKey& first, const PointKey& second, const CtrlPointMaps& maps) const;

    Params params_;
};
