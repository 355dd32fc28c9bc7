/*
 * Fits six bounded affine parameters so that the online points match the radial profile of a
 * reference shape. The constructor stores the points relative to the profile's centre, and solve
 * then descends on a loss whose gradient is found by probing each parameter in turn. lossFunc
 * compares each mapped point's radius with the profile's prediction and leaves out points that
 * jump away from their angular neighbours. solve changes trans in place, so getModel gives the
 * fitted transform only after it has run.
 */
#include "foundation/models/CircleLikeModelSolver2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The six parameters in field order.
float AffineParams::* const kFields[6] = {&AffineParams::sx,  &AffineParams::sy, &AffineParams::shx,
                                           &AffineParams::shy, &AffineParams::tx, &AffineParams::ty};

const float kLossExponent = 1.125f;
const float kOutlierJump = 5.0f;

// The index is kept because sorting by angle loses the point's place in the list, which the
// neighbour test needs.
struct RadialDiff {
    int index;  // position in the point list
    float angle;
    float diff;
};

// Entries next to each other in the point list are neighbours on their
// contour (the list is taken as cyclic) and never judge each other.
bool areListNeighbours(int i, int j, int n) { return (i + 1) % n == j || (j + 1) % n == i; }

// Entry k jumps away from its angular neighbour `other` of another stretch.
bool jumpsAgainst(const RadialDiff& k, const RadialDiff& other, int n) {
    if (areListNeighbours(k.index, other.index, n)) return false;
    const float dk = std::abs(k.diff);
    const float dother = std::abs(other.diff);
    // Only the larger of two errors can be judged an outlier: with 9 and 2 the gap of 7 exceeds 5,
    // so the 9 is dropped and the 2 stays.
    return dk > dother && dk - dother > kOutlierJump;
}

}  // namespace

CircleLikeModelSolver2::CircleLikeModelSolver2(float tolerance, const CELs<ClassPageThreadPool>& ref,
                                               const CELs<ClassPageThreadPool>& online)
    : params(), profile(ref), trans(), points() {
    // The limits depend on the radius of the profile, so they are set once the profile has been
    // built.
    params = makeParams(tolerance, profile.maxRadius);
    for (const CEL& cel : online) {
        for (const CELPoint& p : cel.points) points.push_back(p.pos - profile.centre);
    }
}

CircleLikeModelSolver2::~CircleLikeModelSolver2() = default;

CircleLikeModelSolver2::Params CircleLikeModelSolver2::makeParams(float tolerance, float radius) {
    Params p;
    if (radius < 0.001f) return p;
    // The limits let each parameter move a point at the given radius by about the tolerance.
    // Tolerance 2 and radius 100 give scales 0.98 to 1.02, shears within 0.02 and shifts within 2.
    // The 0.001 floor keeps the scale positive when the tolerance exceeds the radius.
    p.maxScale = 1.0f + tolerance / radius;
    p.minScale = std::max(0.001f, 1.0f - tolerance / radius);
    p.maxShear = tolerance / radius;
    p.maxShift = tolerance;
    return p;
}

float CircleLikeModelSolver2::lossFunc(const AffineParams& p) const {
    const int n = static_cast<int>(points.size());
    // Nothing to measure: no loss, rather than 0 / 0.
    if (n == 0) return 0.0f;

    std::vector<RadialDiff> lossList;
    lossList.reserve(points.size());
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = points[i].x;
        const float y = points[i].y;
        const cv::Point2f q(p.sx * x + p.shx * y + p.tx, p.shy * x + p.sy * y + p.ty);
        const PolarProfile::Sample predicted = profile.predict(q);
        const float r = static_cast<float>(std::sqrt(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y));
        const float diff = r - predicted.second;
        sum += std::pow(std::abs(diff), kLossExponent);
        lossList.push_back(RadialDiff{i, predicted.first, diff});
    }
    // After the sort, entries k - 1 and k + 1 are the nearest in angle, which the outlier test
    // below relies on. Stability keeps points of equal angle in list order, so the result is
    // repeatable.
    std::stable_sort(lossList.begin(), lossList.end(),
                     [](const RadialDiff& a, const RadialDiff& b) { return a.angle < b.angle; });

    float inlierSum = 0.0f;
    int inliers = 0;
    for (int k = 0; k < n; ++k) {
        const bool outlier = (k > 0 && jumpsAgainst(lossList[k], lossList[k - 1], n)) ||
                             (k + 1 < n && jumpsAgainst(lossList[k], lossList[k + 1], n));
        if (outlier) continue;
        inlierSum += std::pow(std::abs(lossList[k].diff), kLossExponent);
        ++inliers;
    }
    // Dividing by the inlier count keeps losses comparable when the number of dropped points
    // changes between probes.
    if (inliers > 0) return inlierSum / static_cast<float>(inliers);
    std::printf("error: CircleLikeModelSolver2::lossFunc inliers.size() == 0");
    return sum / static_cast<float>(n);
}

AffineParams CircleLikeModelSolver2::gradient(float& loss) const {
    loss = lossFunc(trans);
    // A linear parameter moves a point in proportion to its radius, so its step shrinks with the
    // size of the shape. At radius 10 the step is 0.001, and dividing by 0.1 below yields a
    // hundredth of the slope; the shift components are plain forward differences.
    const float linearStep = 0.1f / profile.maxRadius / profile.maxRadius;
    const float shiftStep = 0.1f;
    const float steps[6] = {linearStep, linearStep, linearStep, linearStep, shiftStep, shiftStep};
    AffineParams grad;
    for (int k = 0; k < 6; ++k) {
        AffineParams probe = trans;
        probe.*kFields[k] += steps[k];
        // Every component is scaled by 0.1, whatever its step; the rate is tuned to it.
        grad.*kFields[k] = (lossFunc(probe) - loss) / 0.1f;
    }
    return grad;
}

void CircleLikeModelSolver2::update(const AffineParams& grad, float rate) {
    const AffineParams proposed = trans - grad * rate;
    const float lower[6] = {params.minScale, params.minScale, -params.maxShear,
                            -params.maxShear, -params.maxShift, -params.maxShift};
    const float upper[6] = {params.maxScale, params.maxScale, params.maxShear,
                            params.maxShear, params.maxShift, params.maxShift};
    for (int k = 0; k < 6; ++k) {
        const float v = proposed.*kFields[k];
        // A value outside its range is dropped, not clamped: that field keeps its old value while
        // the others still move.
        if (v >= lower[k] && v <= upper[k]) trans.*kFields[k] = v;
    }
}

float CircleLikeModelSolver2::solve(bool /*flag*/) {
    float loss = 0.0f;
    if (!profile.isValid() || points.empty()) return loss;

    float rate = params.rate;
    AffineParams grad = gradient(loss);
    // The budget counts update attempts over the whole solve; the rate keeps
    // every decay.
    int attempts = 0;
    for (;;) {
        // update works on trans directly, so this copy is what a failed attempt returns to.
        const AffineParams previousTrans = trans;
        const float previousLoss = loss;
        while (attempts++ < params.maxIter) {
            update(grad, rate);
            float newLoss = 0.0f;
            const AffineParams newGrad = gradient(newLoss);
            // Only a strictly lower loss is accepted. Otherwise the same gradient is tried again
            // from the restored position at a smaller rate.
            if (loss > newLoss) {
                loss = newLoss;
                grad = newGrad;
                break;
            }
            trans = previousTrans;
            rate *= params.rateDecay;
        }
        // At a loss of 0 the quotient is not a number and the budget decides.
        const float change = std::abs(loss - previousLoss);
        // The gain is relative to the new loss: a fall from 2.0 to 1.9 counts as about 0.053. If
        // the budget ran out without an accepted step, the change is 0 and trans is already
        // restored.
        if (params.minGain > change / loss) break;
        if (attempts >= params.maxIter) break;
    }
    return loss;
}

// The fit ran on points relative to the centre, so the model is wrapped in shifts from and back to
// it. The result applies directly to the original online coordinates.
cv::Matx23d CircleLikeModelSolver2::getModel() const {
    const double cx = profile.centre.x;
    const double cy = profile.centre.y;
    const cv::Matx23d a = trans.toMatx();
    const cv::Matx33d affine(a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), 0.0, 0.0, 1.0);
    const cv::Matx33d toCentre(1.0, 0.0, cx, 0.0, 1.0, cy, 0.0, 0.0, 1.0);
    const cv::Matx33d fromCentre(1.0, 0.0, -cx, 0.0, 1.0, -cy, 0.0, 0.0, 1.0);
    const cv::Matx33d m = toCentre * affine * fromCentre;
    return cv::Matx23d(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2));
}
