/*
 * Fits a 2x3 affine matrix to point pairs and applies, combines and inverts such matrices. The
 * fitting constructor picks the richest model that the number of pairs supports and falls back to
 * the mean shift when a fit is unusable. Empty lists or lists of unequal length leave the
 * default-constructed state. compose is the base for both similarity and append, so its order of
 * arguments decides what they do.
 */
#include "foundation/geometry/AffineTransformer.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Mean of dst[i] - src[i], accumulated in single precision.
cv::Point2f meanOffset(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    cv::Point2f sum(0.f, 0.f);
    for (size_t i = 0; i < src.size(); ++i) sum += dst[i] - src[i];
    // The list must not be empty; both constructors check the pairs before calling.
    const float n = static_cast<float>(src.size());
    return cv::Point2f(sum.x / n, sum.y / n);
}

cv::Matx23d translation(double dx, double dy) { return cv::Matx23d(1, 0, dx, 0, 1, dy); }

bool pairedLists(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    return !src.empty() && src.size() == dst.size();
}

// A fit is unusable when it is missing or all six entries are zero; other
// matrices whose entries merely sum to zero are valid transforms.
bool degenerateFit(const cv::Mat& temp) { return temp.empty() || cv::countNonZero(temp != 0) == 0; }

template <class Points>
Points transformPoints(const AffineTransformer& t, const Points& points) {
    Points outputs;
    outputs.reserve(points.size());
    for (const cv::Point2f& p : points) outputs.push_back(t.transform(p));
    return outputs;
}

}  // namespace

AffineTransformer::AffineTransformer(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst)
    : AffineTransformer() {
    if (!pairedLists(src, dst)) return;
    const size_t n = src.size();
    // One pair determines a shift and nothing more.
    if (n == 1) {
        const cv::Point2f d = dst[0] - src[0];
        m_ = translation(d.x, d.y);
        return;
    }
    if (n == 2) {
        *this = similarity(src, dst);
        return;
    }
    cv::Mat temp;
    // Three pairs are solved exactly, so a bad pair distorts the result. From four on, RANSAC
    // ignores pairs that miss the model by more than 3.0.
    if (n == 3) {
        temp = cv::getAffineTransform(src, dst);
    } else {
        temp = cv::estimateAffine2D(src, dst, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99, 10);
    }
    if (degenerateFit(temp)) {
        // This mean covers all pairs, including those RANSAC would have rejected.
        const cv::Point2f offset = meanOffset(src, dst);
        m_ = translation(offset.x, offset.y);
        return;
    }
    temp.convertTo(temp, CV_64F);
    m_ = cv::Matx23d(temp);
}

// The unnamed int only selects this overload, which fits a pure shift for any number of pairs.
AffineTransformer::AffineTransformer(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, int)
    : AffineTransformer() {
    if (!pairedLists(src, dst)) return;
    const cv::Point2f offset = meanOffset(src, dst);
    m_ = translation(offset.x, offset.y);
}

// Moves src[0] to the origin, scales and rotates there, then moves to dst[0]; both lists need at
// least two points. For (0,0), (2,0) onto (5,5), (5,9), the scale is 4 / 2 = 2 and the angle 90
// degrees: (2,0) becomes (4,0), then (0,4), then (5,9).
AffineTransformer AffineTransformer::similarity(const std::vector<cv::Point2f>& src,
                                                const std::vector<cv::Point2f>& dst) {
    const AffineTransformer translate0 = translation(-src[0].x, -src[0].y);
    const AffineTransformer translate1 = translation(dst[0].x, dst[0].y);
    const cv::Point2f srcP = src[1] - src[0];
    const cv::Point2f dstP = dst[1] - dst[0];
    const double sx = srcP.x, sy = srcP.y, dx = dstP.x, dy = dstP.y;
    const double ls = std::sqrt(sx * sx + sy * sy);
    const double ld = std::sqrt(dx * dx + dy * dy);
    // Coincident source points define neither scale nor direction, and dividing by ls would fail,
    // so only the shift remains.
    if (ls == 0.0) return compose(translate0, translate1);

    const double s = ld / ls;
    const AffineTransformer scale(cv::Matx23d(s, 0, 0, 0, s, 0));
    // atan2 of cross and dot stays finite where acos of their ratio can leave
    // [-1, 1] by rounding (parallel and anti-parallel directions).
    double a = 0.0;
    // When the target points coincide, the scale is already 0 and everything lands on dst[0], so
    // the angle does not matter.
    if (ld != 0.0) a = std::atan2(sx * dy - sy * dx, sx * dx + sy * dy);
    const double c = std::cos(a), sn = std::sin(a);
    const AffineTransformer rotate(cv::Matx23d(c, -sn, 0, sn, c, 0));
    return compose(compose(compose(translate0, scale), rotate), translate1);
}

AffineTransformer AffineTransformer::inv() const {
    // The row 0, 0, 1 makes the matrix square for inversion. A singular matrix yields all zeros,
    // which sends every point to (0, 0).
    const cv::Matx33d full(m_(0, 0), m_(0, 1), m_(0, 2), m_(1, 0), m_(1, 1), m_(1, 2), 0, 0, 1);
    const cv::Matx33d fullInv = full.inv(cv::DECOMP_LU);
    return cv::Matx23d(fullInv(0, 0), fullInv(0, 1), fullInv(0, 2), fullInv(1, 0), fullInv(1, 1), fullInv(1, 2));
}

// The result applies m1 first and then m2, hence the reversed product. Shifting by (1, 0) and then
// doubling takes the origin to (2, 0); the other order gives (1, 0).
AffineTransformer AffineTransformer::compose(const AffineTransformer& m1, const AffineTransformer& m2) {
    const cv::Matx23d& a = m1.m_;
    const cv::Matx33d full1(a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), 0, 0, 1);
    return cv::Matx23d(m2.m_ * full1);
}

void AffineTransformer::append(const AffineTransformer& other) { *this = compose(*this, other); }

cv::Point2f AffineTransformer::transform(const cv::Point2f& p) const {
    // The sums run in double and are rounded to float only once, at the end.
    const double x = p.x, y = p.y;
    return cv::Point2f(static_cast<float>(m_(0, 0) * x + m_(0, 1) * y + m_(0, 2)),
                       static_cast<float>(m_(1, 0) * x + m_(1, 1) * y + m_(1, 2)));
}

std::vector<cv::Point2f> AffineTransformer::transform(const std::vector<cv::Point2f>& points) const {
    return transformPoints(*this, points);
}

PoolVector<cv::Point2f> AffineTransformer::transform(const PoolVector<cv::Point2f>& points) const {
    return transformPoints(*this, points);
}

// The shift is added after the linear part, so d is measured in output coordinates and is not
// scaled or rotated.
void AffineTransformer::translate(const cv::Point2d& d) {
    m_(0, 2) += d.x;
    m_(1, 2) += d.y;
}
