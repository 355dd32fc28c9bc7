#pragma once

#include "foundation/geometry/AffineParams.h"
#include "foundation/contour/CELs.h"
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/models/ModelSolverBase.h"
#include "foundation/image/PolarProfile.h"
#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core/types.hpp>

#include <cstdint>

// Fits the small affine correction that lays the online contours of a
// circle-like feature onto the polar profile of its reference contours.
// The six parameters, taken about the profile centre, start at the identity
// and move by a numeric-gradient descent with step acceptance and rate decay,
// each field kept within bounds derived from the tolerance and the profile's
// radius. The loss is the mean of |radial difference|^1.125 over the online
// points, leaving out points whose difference jumps by more than 5 pixels
// against an angular neighbour from another stretch of contour.
class CircleLikeModelSolver2 : public ModelSolverBase {
public:
    struct Params {
        float maxScale = 1.5f;   // bound of sx and sy
        float minScale = 0.5f;
        float maxShear = 0.5f;   // bound of |shx| and |shy|
        float maxShift = 2.0f;   // bound of |tx| and |ty|, pixels
        int32_t maxIter = 20;    // update attempts per solve, accepted or not
        float rate = 6.0f;       // initial step rate
        float rateDecay = 0.33f; // rate factor after a rejected step
        float minGain = 0.01f;   // relative loss change below which solving stops
    };

    Params params;
    PolarProfile profile;
    AffineParams trans;
    // Every online point, contour by contour, minus the profile centre;
    // consecutive entries are contour neighbours.
    PoolVector<cv::Point2f> points;

    CircleLikeModelSolver2(float tolerance, const CELs<ClassPageThreadPool>& ref,
                           const CELs<ClassPageThreadPool>& online);
    ~CircleLikeModelSolver2() override;

    // Runs the descent from the current parameters and returns the final
    // loss. Without a valid profile or without online points it changes
    // nothing and returns 0. The flag is not read.
    float solve(bool flag = false) override;
    // The current map about the profile centre: x -> c + L (x - c) + (tx, ty).
    cv::Matx23d getModel() const override;

    // Bounds from the tolerance (pixels) and the reference radius; the
    // defaults for a radius below 0.001.
    static Params makeParams(float tolerance, float radius);

    // Robust radial loss of the online points under p; 0 without points.
    float lossFunc(const AffineParams& p) const;
    // Forward-difference gradient at trans (every component divided by 0.1);
    // loss receives the loss at trans.
    AffineParams gradient(float& loss) const;
    // trans - grad * rate, field by field, where the new value stays within
    // its bounds (bounds included); other fields keep their value.
    void update(const AffineParams& grad, float rate);
};
