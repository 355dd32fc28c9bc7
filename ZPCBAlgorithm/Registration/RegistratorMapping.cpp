/*
 * Maps points between the online and reference frames by a local affine fitted through three
 * matched targets. The public overloads funnel into mapThroughTriangle, which looks up nearby
 * targets in the k-d tree of the source frame, lets eliminateOutliers choose three of them and
 * fits the affine from their centres. Members are only read and intermediates stay local, so
 * concurrent calls do not disturb each other. getAffineOnlineWindow uses both directions to warp
 * part of the stored online image.
 */
#include "ZImgProc/ZAffine.h"
#include "ZPCBAlgorithm/Registration/NeighbourTriangle.h"
#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

const int kMaxNeighbours = 12;
const int kSearchFactor = 5;
const double kCoverageFactor = 1.21;

}  // namespace

void Registrator::eliminateOutliers(const std::vector<cv::Point2f>& src, cv::Mat dists,
                                    std::vector<int>& indices) const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    // The upper bound equals kMaxNeighbours, so raising that constant means changing this check as
    // well.
    Z_Assert(src.size() >= 3 && src.size() <= 12);
    Z_Assert(src.size() == dists.cols);
#pragma GCC diagnostic pop
    const IndexTuple best = zcv::bestTriangle(src, dists, params.minDistScale, kCoverageFactor);
    indices.push_back(best.i);
    indices.push_back(best.j);
    indices.push_back(best.k);
}

// The affine through the three matched targets of the best triangle near pt,
// from the online frame to the reference frame at refScale or back.
cv::Mat Registrator::mapThroughTriangle(bool fromOnline, cv::Point2f pt, cv::Point2f& mapped,
                                        double refScale) const {
    // Dividing reference pixels by f gives coordinates at refScale, multiplying goes back: with
    // scale 2 and refScale 1, f is 2 and a reference centre at x = 100 becomes 50.
    const double f = params.scale / refScale;
    const int n = static_cast<int>(matchedTargets.size());
    const int K = std::min(kMaxNeighbours, n);

    // Without matched targets there is no tree; the triangle check below then
    // rejects the call as it does for one or two targets.
    std::vector<cv::Point2f> knn_pts, knn_ref_pts;
    cv::Mat dists(1, K, CV_32F);
    if (n > 0) {
        const cv::Point2f query = fromOnline ? pt : cv::Point2f(static_cast<float>(pt.x * f),
                                                                static_cast<float>(pt.y * f));
        cv::Mat indices, all_dists;
        zcv::searchNearestPoints(fromOnline ? *onlineKDTree : *refKDTree, query, std::min(n, kSearchFactor * K),
                                 indices, all_dists);
        // The request always covers these K entries: 7 targets give K = 7 and 7 requested
        // neighbours, 100 targets give K = 12 and 60 requested, of which the first 12 are used.
        for (int m = 0; m < K; ++m) {
            const MatchedTarget& target = matchedTargets[indices.at<int>(0, m)];
            knn_pts.push_back(target.onlineCenter);
            knn_ref_pts.emplace_back(static_cast<float>(target.refCenter.x / f),
                                     static_cast<float>(target.refCenter.y / f));
        }
        // Reference distances are searched in reference pixels; the triangle
        // is scored in the frame at refScale.
        all_dists.colRange(0, K).convertTo(dists, CV_32F, fromOnline ? 1.0 : 1.0 / f);
    }

    // Source and destination swap roles here, so the fit below is the same for both directions.
    const std::vector<cv::Point2f>& from = fromOnline ? knn_pts : knn_ref_pts;
    const std::vector<cv::Point2f>& to = fromOnline ? knn_ref_pts : knn_pts;
    std::vector<int> inlier_indices;
    eliminateOutliers(from, dists, inlier_indices);

    std::vector<cv::Point2f> inlier_pts, ref_inlier_pts;
    // The chosen indices are positions in the neighbour lists, not in matchedTargets.
    for (int m : inlier_indices) {
        inlier_pts.push_back(from[m]);
        ref_inlier_pts.push_back(to[m]);
    }
    // Three point pairs fix the six unknowns of the affine exactly, so RANSAC has no surplus pair
    // to reject.
    const cv::Mat Matrix =
        cv::estimateAffine2D(inlier_pts, ref_inlier_pts, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99, 10);
    // Three collinear targets admit no affine: refuse rather than map by garbage.
    Z_Assert(!Matrix.empty() && cv::checkRange(Matrix));
    mapped = zcv::applyAffine(Matrix, pt);
    return Matrix;
}

cv::Mat Registrator::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt, double refScale) const {
    return mapThroughTriangle(true, onlinePt, refPt, refScale);
}

cv::Mat Registrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, double refScale) const {
    return mapThroughTriangle(false, refPt, onlinePt, refScale);
}

// At refScale 1 the reference side is at the online scale, the frame RegistratorBase promises.
cv::Mat Registrator::mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const {
    return mapOnlineToRef(onlinePt, refPt, 1.0);
}

cv::Mat Registrator::mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const {
    return mapRefToOnline(refPt, onlinePt, 1.0);
}

cv::Mat Registrator::getAffineOnlineWindow(const cv::Rect2f& refRect, double refScale) const {
    Z_Assert(refRect.area() > 0);
    // The affine depends on the point it is chosen around, so the window's centre is first carried
    // into the online image and the neighbours are picked there. The second mapping is made for
    // its matrix; the point it returns is not used.
    const cv::Point2f ref_pt = refRect.tl() + (refRect.br() - refRect.tl()) / 2.0f;
    cv::Point2f ol_pt, ol2ref_pt;
    mapRefToOnline(ref_pt, ol_pt, refScale);
    const cv::Mat m_ol2ref = mapOnlineToRef(ol_pt, ol2ref_pt, refScale);
    cv::Mat ol2ref_window;
    zcv::warpAffine(onlineImage, ol2ref_window, m_ol2ref, cv::Rect2d(refRect),
                    cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS, cv::BORDER_CONSTANT, cv::Scalar(0));
    return ol2ref_window;
}
