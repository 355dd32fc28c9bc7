/*
 * Fits a small affine correction between online and reference contours by gradient descent on
 * point-to-line constraints. Reference key points are paired with nearby online points, the spread
 * of the matched keys decides between a full affine and a single shear, and the model is refined
 * in coarse and then fine steps. The fit describes how the reference moves onto the online
 * contours, so it is scaled back to pixels and inverted before it is returned.
 */
#include "foundation/geometry/AffineTransformer.h"
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "pipeline/visualization/Visualization.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// A window of 256 pixels becomes the unit square, so the six affine
// parameters move on comparable scales.
constexpr float kNorm = 256.f;
// In pixels, as the search runs before the coordinates are normalised.
constexpr float kPartnerDist = 10.f;
// The step counts are fixed and there is no convergence test, so the cost grows only with the
// number of constraints. The coarse rate covers the distance, the tenfold smaller one settles the
// result.
constexpr int kCoarseSteps = 600, kFineSteps = 400;
constexpr float kCoarseRate = 0.3f, kFineRate = 0.03f;

enum class Model { Full, ShearX, ShearY };

// Each sum divided by the count (a multiplication by the reciprocal rounds differently).
template <class Vec>
Vec meanOf(Vec sum, size_t count) {
    const float n = static_cast<float>(count);
    for (int i = 0; i < Vec::channels; ++i) sum[i] /= n;
    return sum;
}

// Shared loop of the three models; the gradient passed in must match the parameter order of
// `model`.
template <class Vec, class Gradient>
void descend(const PoolVector<LineConstraint>& targets, Vec& model, int iterations, float rate, Gradient gradient) {
    if (targets.empty()) return;
    for (int i = 0; i < iterations; ++i) model -= rate * gradient(targets, model);
}

}  // namespace

MicroRegistrationMatcher::AffineModel MicroRegistrationMatcher::gradientAffine(
    const PoolVector<LineConstraint>& targets, const AffineModel& m) {
    AffineModel g = AffineModel::all(0.f);
    if (targets.empty()) return g;
    for (const LineConstraint& c : targets) {
        const float x = c.point.x, y = c.point.y, nx = c.normal.x, ny = c.normal.y;
        // The residual is the model's displacement of the point along the normal, less the
        // measured offset; sliding along the tangent costs nothing. From the identity with tx =
        // 0.01, normal (1, 0) and offset 0.02, r is -0.01 and the tx gradient -0.02, so a step at
        // rate 0.3 moves tx to 0.016.
        const float r = nx * (m[0] * x + m[1] * y + m[4] - x) + ny * (m[2] * x + m[3] * y + m[5] - y) - c.offset;
        const float r2 = 2.f * r;
        g[0] += r2 * nx * x;
        g[1] += r2 * nx * y;
        g[2] += r2 * ny * x;
        g[3] += r2 * ny * y;
        g[4] += r2 * nx;
        g[5] += r2 * ny;
    }
    return meanOf(g, targets.size());
}

MicroRegistrationMatcher::ShearModel MicroRegistrationMatcher::gradientShearX(const PoolVector<LineConstraint>& targets,
                                                                              const ShearModel& m) {
    ShearModel g = ShearModel::all(0.f);
    if (targets.empty()) return g;
    for (const LineConstraint& c : targets) {
        const float nx = c.normal.x, ny = c.normal.y;
        // Here x moves by s * y + tx and y by ty alone. The diagonal is fixed at 1, so the point's
        // own coordinates cancel out of the residual.
        const float r2 = 2.f * (nx * (m[0] * c.point.y + m[1]) + ny * m[2] - c.offset);
        g[0] += r2 * nx * c.point.y;
        g[1] += r2 * nx;
        g[2] += r2 * ny;
    }
    return meanOf(g, targets.size());
}

MicroRegistrationMatcher::ShearModel MicroRegistrationMatcher::gradientShearY(const PoolVector<LineConstraint>& targets,
                                                                              const ShearModel& m) {
    ShearModel g = ShearModel::all(0.f);
    if (targets.empty()) return g;
    for (const LineConstraint& c : targets) {
        const float nx = c.normal.x, ny = c.normal.y;
        // The counterpart with the axes swapped: y moves by s * x + ty and x by tx alone.
        const float r2 = 2.f * (nx * m[1] + ny * (m[0] * c.point.x + m[2]) - c.offset);
        g[0] += r2 * ny * c.point.x;
        g[1] += r2 * nx;
        g[2] += r2 * ny;
    }
    return meanOf(g, targets.size());
}

// Updates the model in place, so a second call continues where the first one stopped; the coarse
// and fine stages rely on this.
void MicroRegistrationMatcher::descendAffine(const PoolVector<LineConstraint>& targets, AffineModel& model,
                                             int iterations, float rate) {
    descend(targets, model, iterations, rate, gradientAffine);
}

void MicroRegistrationMatcher::descendShearX(const PoolVector<LineConstraint>& targets, ShearModel& model,
                                             int iterations, float rate) {
    descend(targets, model, iterations, rate, gradientShearX);
}

void MicroRegistrationMatcher::descendShearY(const PoolVector<LineConstraint>& targets, ShearModel& model,
                                             int iterations, float rate) {
    descend(targets, model, iterations, rate, gradientShearY);
}

cv::Matx23d MicroRegistrationMatcher::estimateAffine(const Contours& online, const Contours& reference, float minSide,
                                                     bool show) const {
    cv::Matx23d result(1, 0, 0, 0, 1, 0);
    PoolVector<CELPoint> keys;
    blockKeyPoints(reference, keys);

    PoolVector<LineConstraint> targets;
    std::vector<cv::Point2f> keyPositions, partners;
    for (const CELPoint& q : keys) {
        // A key without an online partner close enough in distance and tangent angle is dropped
        // instead of pulling the fit towards a wrong edge.
        const CELsIndex s = online.nearest(q, -1.0f, kPartnerDist, params.maxAngle);
        if (!s.isValid()) continue;
        const CELPoint o = online.at(s);
        const cv::Point2f n(-q.dir.y, q.dir.x);
        // Point and offset are divided by the same factor, which leaves the linear part of the
        // model unchanged: a gap of 2.56 pixels becomes 0.01.
        targets.push_back({q.pos / kNorm, n, n.dot(o.pos - q.pos) / kNorm});
        // Kept in pixels, because the strip test below compares their extent with minSide.
        keyPositions.push_back(q.pos);
        partners.push_back(o.pos);
    }
    if (show) {
        Visualization().showMicroRegistration(reference, online, keyPositions, partners, 8.f);
        std::printf("\n");
    }
    // Comes after the drawing, so a failed match can still be looked at, and before minAreaRect,
    // which needs points.
    if (targets.empty()) return result;

    const cv::RotatedRect rr = cv::minAreaRect(keyPositions);
    Model model = Model::Full;
    // Keys along a narrow strip say too little about change across it to fix six parameters, so
    // only a shear and a translation are fitted.
    if (std::min(rr.size.width, rr.size.height) <= minSide) {
        const cv::Rect box = rr.boundingRect();
        // The shear follows the long axis, where the keys are spread: a strip 20 wide and 200 tall
        // gets an x shift growing with y. Equal sides fall to ShearY.
        model = box.width < box.height ? Model::ShearX : Model::ShearY;
    }

    cv::Matx23d pixels;
    if (model == Model::Full) {
        // Starts from the identity, which suits the small residual the fit expects.
        AffineModel a(1.f, 0.f, 0.f, 1.f, 0.f, 0.f);
        descendAffine(targets, a, kCoarseSteps, kCoarseRate);
        descendAffine(targets, a, kFineSteps, kFineRate);
        // The model keeps both translations last, while the matrix wants each at the end of its
        // row. Only they are scaled back: 0.01 becomes 2.56 pixels.
        pixels = cv::Matx23d(a[0], a[1], static_cast<double>(kNorm) * a[4], a[2], a[3], static_cast<double>(kNorm) * a[5]);
        if (show) {
            // Values near zero show that the descent has settled; they are printed in matrix
            // order.
            const AffineModel g = gradientAffine(targets, a);
            std::printf("%g, %g, %g, %g, %g, %g\n", g[0], g[1], g[4], g[2], g[3], g[5]);
        }
    } else {
        // Zero shear and shift is the identity of this model.
        ShearModel s(0.f, 0.f, 0.f);
        if (model == Model::ShearX) {
            descendShearX(targets, s, kCoarseSteps, kCoarseRate);
            descendShearX(targets, s, kFineSteps, kFineRate);
            pixels = cv::Matx23d(1, s[0], static_cast<double>(kNorm) * s[1], 0, 1, static_cast<double>(kNorm) * s[2]);
        } else {
            descendShearY(targets, s, kCoarseSteps, kCoarseRate);
            descendShearY(targets, s, kFineSteps, kFineRate);
            pixels = cv::Matx23d(1, 0, static_cast<double>(kNorm) * s[1], s[0], 1, static_cast<double>(kNorm) * s[2]);
        }
    }
    // If the online contour lies 2 pixels to the right, the fit gives tx = +2, but the caller
    // needs the map that brings it back, which is -2.
    result = AffineTransformer(pixels).inv().getMatrix();

    if (show) {
        Visualization().showMicroRegistration(reference, transformed(result, online), {}, {}, 8.f);
        std::printf("\n");
    }
    return result;
}

// Maps positions on a copy and leaves the caller's contours alone. Tangent directions are not
// turned, so the result suits drawing but not matching.
MicroRegistrationMatcher::Contours MicroRegistrationMatcher::transformed(const cv::Matx23d& m, const Contours& in) {
    Contours out = in;
    const AffineTransformer t(m);
    for (CEL& c : out) {
        for (CELPoint& p : c.points) p.pos = t.transform(p.pos);
    }
    return out;
}
