/*
 * Maps a point by fitting a local transform to the matched pairs nearest to it. addTargets stores
 * the pairs and rebuilds one search tree per frame; each mapping call then goes through mapPoint,
 * which picks the tree of the source frame, gathers neighbours, rates their best triangle and
 * chooses between an affine and a plain translation. Pairs must be added before the first mapping
 * call. Mapping changes no member, so the trees and pairs are shared by concurrent callers without
 * copies.
 */
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include "ZPCBAlgorithm/Registration/ConsensusAffine.h"
#include "ZPCBAlgorithm/Registration/NeighbourTriangle.h"
#include "foundation/base/ZAssert.h"

#include <algorithm>
#include <cstdio>

namespace {

// Upper limit of pairs in one local fit; mapPoint lowers it to the number of stored pairs when
// there are fewer.
const int kMaxNeighbours = 12;
const int kSearchFactor = 15;
// Brings the ideal coverage to about 1: an equilateral triangle centred on the query at radius r
// has area 1.299 r^2, and 1.299 / pi * 2.42 = 1.0.
const double kCoverageFactor = 2.42;
const double kMaxColinearityThresh = 0.5;

// The member pointer selects the frame. Row r holds targets[r], so an index returned by the tree
// can be used directly on targets.
cv::Mat pointMatrix(const std::vector<PairedTarget>& targets, cv::Point2f PairedTarget::*point) {
    cv::Mat points(static_cast<int>(targets.size()), 2, CV_32F);
    for (int r = 0; r < points.rows; ++r) {
        const cv::Point2f& p = targets[r].*point;
        points.at<float>(r, 0) = p.x;
        points.at<float>(r, 1) = p.y;
    }
    return points;
}

cv::Mat translation(cv::Point2f offset) {
    return (cv::Mat_<double>(2, 3) << 1.0, 0.0, offset.x, 0.0, 1.0, offset.y);
}

// Mean of (to - from) over the pairs, summed in single precision.
cv::Point2f meanOffset(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to) {
    // The list must not be empty, as the sum is divided by its size; mapPoint passes at least one
    // pair. Offsets (10, 4) and (12, 6) average to (11, 5).
    cv::Point2f sum(0.f, 0.f);
    for (size_t m = 0; m < from.size(); ++m) sum += to[m] - from[m];
    return sum / static_cast<float>(from.size());
}

}  // namespace

RegistrationMapper::Params::Params() : minDistScale(768.0), colinearityThresh(0.4) {}

RegistrationMapper::RegistrationMapper(const Params& params) : params(params) { checkParams(); }

// Caps the threshold at half the ideal coverage, so that reasonably round neighbourhoods still
// reach the affine path. A value of exactly 0.5 also prints the warning.
void RegistrationMapper::checkParams() {
    if (params.colinearityThresh >= kMaxColinearityThresh) {
        std::printf("warning: params.colinearityThresh >= 0.5\n");
        params.colinearityThresh = kMaxColinearityThresh;
    }
}

void RegistrationMapper::addTargets(const std::vector<PairedTarget>& newTargets) {
    targets.insert(targets.end(), newTargets.begin(), newTargets.end());
    buildKDTree();
}

const std::vector<PairedTarget>& RegistrationMapper::getTargets() const { return targets; }

// Both trees cover the whole target list, not just the latest additions. If building throws, the
// previous trees and matrices are still in place.
void RegistrationMapper::buildKDTree() {
    Z_Assert(targets.size() > 0);
    // A flann index keeps a pointer to its point matrix: build the new trees on
    // new matrices first, then drop each old tree before the data it points to.
    cv::Mat new_online_points = pointMatrix(targets, &PairedTarget::onlinePt);
    cv::Mat new_ref_points = pointMatrix(targets, &PairedTarget::refPt);
    cv::Ptr<cv::flann::Index> new_online_tree = zcv::buildPointIndex(new_online_points);
    cv::Ptr<cv::flann::Index> new_ref_tree = zcv::buildPointIndex(new_ref_points);
    onlineKDTree = new_online_tree;
    // Copying the matrix header shares the buffer, so the pointer held by the new tree stays valid
    // after the local matrix goes away.
    onlinePoints = new_online_points;
    refKDTree = new_ref_tree;
    refPoints = new_ref_points;
}

// Removes nothing from src: it selects the best triangle and appends its three positions within
// src. With two points or fewer it reports zero coverage and leaves indices untouched, which sends
// mapPoint to the translation for a non-negative threshold.
void RegistrationMapper::eliminateOutliers(const std::vector<cv::Point2f>& src, cv::Mat dists,
                                           std::vector<int>& indices, IndexTuple& best) const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    Z_Assert(src.size() == dists.cols);
#pragma GCC diagnostic pop
    if (src.size() <= 2) {
        best.coverage = 0.0;
        best.i = best.j = best.k = 0;
        return;
    }
    best = zcv::bestTriangle(src, dists, params.minDistScale, kCoverageFactor);
    indices.push_back(best.i);
    indices.push_back(best.j);
    indices.push_back(best.k);
}

cv::Mat RegistrationMapper::mapPoint(Direction direction, cv::Point2f pt, cv::Point2f& mapped,
                                     std::vector<PairedTarget>& debugInfo) const {
    const bool fromOnline = direction == Direction::OnlineToRef;
    cv::flann::Index& tree = fromOnline ? *onlineKDTree : *refKDTree;
    const int n = static_cast<int>(targets.size());
    // The callers have asserted a non-empty target list, so K is at least 1.
    const int K = std::min(kMaxNeighbours, n);

    cv::Mat indices, dists;
    // For a full K of 12 this asks for up to 180 points; the fit uses the first K columns, the
    // nearest ones.
    zcv::searchNearestPoints(tree, pt, std::min(n, kSearchFactor * K), indices, dists);

    std::vector<cv::Point2f> knn_pts(K), knn_ref_pts(K);
    std::vector<int> neighbours(K);
    for (int m = 0; m < K; ++m) {
        neighbours[m] = indices.at<int>(0, m);
        const PairedTarget& pair = targets[neighbours[m]];
        // The source side must come from the same frame as the tree, because dists was measured
        // there; the other side becomes the destination.
        knn_pts[m] = fromOnline ? pair.onlinePt : pair.refPt;
        knn_ref_pts[m] = fromOnline ? pair.refPt : pair.onlinePt;
    }

    std::vector<int> inlier_indices;
    IndexTuple best_tuple;
    eliminateOutliers(knn_pts, dists.colRange(0, K), inlier_indices, best_tuple);
    // Triangle positions count within the neighbourhood, so they go through neighbours to reach
    // the target list.
    for (int m : inlier_indices) debugInfo.push_back(targets[neighbours[m]]);

    cv::Mat trans_mat;
    // The robust affine over all K pairs; a nearly collinear consensus gives
    // way to the least-squares fit of the K pairs.
    if (best_tuple.coverage > params.colinearityThresh)
        trans_mat = zcv::consensusAffine(knn_pts, knn_ref_pts, dists.colRange(0, K), params.minDistScale,
                                         params.colinearityThresh);
    // No model, or a non-finite one, for degenerate neighbours: the mean
    // translation still maps the point.
    if (trans_mat.empty() || !cv::checkRange(trans_mat)) trans_mat = translation(meanOffset(knn_pts, knn_ref_pts));

    // Both paths deliver a 2x3 double matrix, the element type applyAffine reads.
    mapped = zcv::applyAffine(trans_mat, pt);
    return trans_mat;
}

// debugInfo is appended to and not cleared, so parallel callers each need their own vector.
cv::Mat RegistrationMapper::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt,
                                           std::vector<PairedTarget>& debugInfo) const {
    Z_Assert(targets.size() > 0);
    return mapPoint(Direction::OnlineToRef, onlinePt, refPt, debugInfo);
}

cv::Mat RegistrationMapper::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt,
                                           std::vector<PairedTarget>& debugInfo) const {
    Z_Assert(targets.size() > 0);
    return mapPoint(Direction::RefToOnline, refPt, onlinePt, debugInfo);
}

cv::Mat RegistrationMapper::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const {
    std::vector<PairedTarget> debug_info;
    return mapOnlineToRef(onlinePt, refPt, debug_info);
}

cv::Mat RegistrationMapper::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const {
    std::vector<PairedTarget> debug_info;
    return mapRefToOnline(refPt, onlinePt, debug_info);
}
