/*
 * Predicts online positions by scaling a point's distance from known pairs: a single anchor, or
 * the nearest matched pair in each of four directions, blended. The mapRefToOnline overloads all
 * end in calcOnlinePoint and differ only in which error sizes they pass on. Whether
 * correspondences is empty decides the mode in both mapping directions. setCorrespondences also
 * fits globalAffine, which mapOnlineToRef applies directly and calcOnlinePoint inverts and shifts.
 */
#include "learning/align/OffsetRegistrator.h"

#include <cfloat>
#include <cmath>

namespace {

const cv::Point kAnchorRegError(64, 64);
const cv::Point kSurroundedRegError(48, 48);
const cv::Point2f kInvalidPoint(-1.f, -1.f);

// The four cones around a point, in the order their predictions are summed.
enum Cone { Below, Above, Left, Right, ConeCount };

// Which cone around p the vector v = c.ref - p points into; the tests cover
// the whole plane, v = (0, 0) included ("below"). -1 only for NaN.
int coneOf(cv::Point2f v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y);
    // Image y grows downwards, so positive v.y is below. Exact diagonals go to Below or Above
    // because the sideways tests are strict: (3, 3) is Below, (-3, -3) Above, (-5, 2) Left.
    if (v.y >= ax) return Below;
    if (-v.y >= ax && v.y != 0.f) return Above;
    if (-v.x > ay) return Left;
    if (v.x > ay) return Right;
    return -1;
}

// Without the overflow of squaring far offsets.
float length(cv::Point2f v) { return std::hypot(v.x, v.y); }

// A zero in either pixel size makes the ratio 0, infinite or NaN, and each of these fails here.
bool positiveFinite(float v) { return std::isfinite(v) && v > 0.f; }

cv::Mat translationMat(cv::Point2f t) { return (cv::Mat_<double>(2, 3) << 1, 0, t.x, 0, 1, t.y); }

// No prediction: the invalid point, no search size, the identity.
cv::Mat invalidPrediction(cv::Point2f& online, cv::Point2f& errSize, cv::Point& regErrSize) {
    online = kInvalidPoint;
    errSize = cv::Point2f(0.f, 0.f);
    regErrSize = cv::Point(0, 0);
    return translationMat(cv::Point2f(0.f, 0.f));
}

}  // namespace

OffsetRegistrator::OffsetRegistrator(const Params& p) : params(p) {}

void OffsetRegistrator::setParams(const Params& p) {
    params = p;
    // The empty list is the mode switch. After it neither mapping direction reads globalAffine, so
    // the old fit does no harm.
    correspondences.clear();
}

void OffsetRegistrator::setCorrespondences(const std::vector<cv::Point2f>& refPoints,
                                           const std::vector<cv::Point2f>& onlinePoints) {
    if (refPoints.size() != onlinePoints.size()) return;
    correspondences.clear();
    correspondences.reserve(refPoints.size());
    for (size_t i = 0; i < refPoints.size(); ++i) correspondences.push_back({refPoints[i], onlinePoints[i]});
    // The online points go first, which fixes the direction of the fit; swapping them would
    // reverse both mappings.
    globalAffine = AffineTransformer(onlinePoints, refPoints);
}

void OffsetRegistrator::getCorrespondences(std::vector<cv::Point2f>& refPoints,
                                           std::vector<cv::Point2f>& onlinePoints) const {
    refPoints.resize(correspondences.size());
    onlinePoints.resize(correspondences.size());
    for (size_t i = 0; i < correspondences.size(); ++i) {
        refPoints[i] = correspondences[i].ref;
        onlinePoints[i] = correspondences[i].online;
    }
}

bool OffsetRegistrator::usable() const {
    return positiveFinite(params.refPixelSize / params.pixelSize.x) &&
           positiveFinite(params.refPixelSize / params.pixelSize.y);
}

cv::Mat OffsetRegistrator::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const {
    if (!usable()) {
        refPt = kInvalidPoint;
        return translationMat(cv::Point2f(0.f, 0.f));
    }
    if (!correspondences.empty()) {
        refPt = globalAffine.transform(onlinePt);
        // Copies the data, so the caller's matrix does not share memory with the member.
        return cv::Mat(globalAffine.getMatrix(), true);
    }
    const MatchPair& a = params.anchor;
    // The inverse of the factor in predictFrom. With pixelSize 10 and refPixelSize 20, sx is 0.5;
    // for an anchor at ref 100, online 200, the online position 260 maps to 100 + 60 * 0.5 = 130.
    const double sx = params.pixelSize.x / params.refPixelSize;
    const double sy = params.pixelSize.y / params.refPixelSize;
    refPt = cv::Point2f(static_cast<float>(a.ref.x + (onlinePt.x - a.online.x) * sx),
                        static_cast<float>(a.ref.y + (onlinePt.y - a.online.y) * sy));
    return (cv::Mat_<double>(2, 3) << sx, 0, a.ref.x - a.online.x * sx, 0, sy, a.ref.y - a.online.y * sy);
}

cv::Mat OffsetRegistrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, cv::Point& regErrSize) const {
    cv::Point2f errSize;
    return calcOnlinePoint(refPt, onlinePt, errSize, regErrSize);
}

cv::Mat OffsetRegistrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const {
    cv::Point2f errSize;
    cv::Point regErrSize;
    return calcOnlinePoint(refPt, onlinePt, errSize, regErrSize);
}

cv::Mat OffsetRegistrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, cv::Point2f& errSize) const {
    cv::Point regErrSize;
    return calcOnlinePoint(refPt, onlinePt, errSize, regErrSize);
}

cv::Point2f OffsetRegistrator::predictFrom(cv::Point2f p, cv::Point2f ref, cv::Point2f online) const {
    // With refPixelSize 20 and pixelSize 10, a point 30 reference pixels past the pair lies 60
    // online pixels past it.
    return cv::Point2f(online.x + (p.x - ref.x) * params.refPixelSize / params.pixelSize.x,
                       online.y + (p.y - ref.y) * params.refPixelSize / params.pixelSize.y);
}

// The nearest correspondence of each cone around p, blended with weights
// that favour the nearer ones; distance receives the blended distance. False
// when no cone keeps a pair (p or every pair not finite).
bool OffsetRegistrator::predictFromCorrespondences(cv::Point2f p, cv::Point2f& online, float& distance,
                                                   cv::Point& regErrSize) const {
    const Correspondence* kept[ConeCount] = {nullptr, nullptr, nullptr, nullptr};
    float keptDist[ConeCount] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    for (const Correspondence& c : correspondences) {
        const cv::Point2f v = c.ref - p;
        const int cone = coneOf(v);
        if (cone < 0) continue;
        const float d = length(v);
        // Strict, so the earlier of two equally near pairs stays, and a pair at infinite distance
        // is never kept.
        if (d < keptDist[cone]) {
            keptDist[cone] = d;
            kept[cone] = &c;
        }
    }
    int k = 0;
    float sum = 0.f;
    const Correspondence* single = nullptr;
    for (int cone = 0; cone < ConeCount; ++cone) {
        if (kept[cone] == nullptr) continue;
        ++k;
        sum += keptDist[cone];
        single = kept[cone];
        // Holds the right value only if a single cone is filled; with more, the blended distance
        // replaces it below.
        distance = keptDist[cone];
    }
    if (k == 0) return false;
    // A lone pair would get weight sum - distance = 0 and the blend would divide by zero. It is
    // used directly, and regErrSize keeps the caller's value.
    if (k == 1) {
        online = predictFrom(p, single->ref, single->online);
        return true;
    }

    cv::Point2f weighted(0.f, 0.f);
    float weightSum = 0.f, distanceSum = 0.f;
    for (int cone = 0; cone < ConeCount; ++cone) {
        if (kept[cone] == nullptr) continue;
        // Each pair is weighted by the distances of the others. Distances 10 and 30 give weights
        // 30 and 10, and a blended distance of (300 + 300) / 40 = 15.
        const float w = sum - keptDist[cone];
        weighted += w * predictFrom(p, kept[cone]->ref, kept[cone]->online);
        weightSum += w;
        distanceSum += keptDist[cone] * w;
    }
    // weightSum is positive here: a distance of zero can occur only in the Below cone, so with two
    // or more cones at least one distance is above zero.
    distance = distanceSum / weightSum;
    regErrSize = kSurroundedRegError;
    online = weighted / weightSum;
    return true;
}

cv::Mat OffsetRegistrator::calcOnlinePoint(cv::Point2f p, cv::Point2f& online, cv::Point2f& errSize,
                                           cv::Point& regErrSize) const {
    // The default for the anchor and for a single cone; the blend narrows it and an invalid
    // prediction resets it to zero.
    regErrSize = kAnchorRegError;
    if (!usable()) return invalidPrediction(online, errSize, regErrSize);
    if (correspondences.empty()) {
        const MatchPair& a = params.anchor;
        online = predictFrom(p, a.ref, a.online);
        const float d = length(a.ref - p);
        // At the default parameters a point 2000 reference pixels from the anchor gets 1024 + 100
        // = 1124.
        errSize = cv::Point2f(params.baseError.width + d * params.errorRate.width,
                              params.baseError.height + d * params.errorRate.height);
        // The anchor's plain offset, not scaled by the pixel sizes.
        return translationMat(a.online - a.ref);
    }
    float u = 0.f;
    if (!predictFromCorrespondences(p, online, u, regErrSize)) return invalidPrediction(online, errSize, regErrSize);
    // No baseError here, since the pairs are measured matches: a blended distance of 200 at rate
    // 0.05 gives 10, where the anchor mode would give 1034.
    errSize = cv::Point2f(u * params.errorRate.width, u * params.errorRate.height);

    // The global fit, reference to online, moved so that it takes p exactly
    // onto the prediction.
    AffineTransformer refToOnline = globalAffine.inv();
    const cv::Point2f mapped = refToOnline.transform(p);
    // Only the offset changes; the fit's rotation and scale are kept.
    refToOnline.translate(cv::Point2d(online.x - mapped.x, online.y - mapped.y));
    return cv::Mat(refToOnline.getMatrix(), true);
}
