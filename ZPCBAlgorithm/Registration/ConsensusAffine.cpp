#include "ZPCBAlgorithm/Registration/ConsensusAffine.h"

#include "ZPCBAlgorithm/Registration/NeighbourTriangle.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/calib3d.hpp>

namespace zcv {

namespace {

const double kCoverageFactor = 2.42;

// True when the best triangle of the flagged points covers no more than
// minCoverage of their neighbourhood (or fewer than three are flagged).
bool flatSet(const std::vector<cv::Point2f>& pts, const cv::Mat& dists, const cv::Mat& mask, double minDistScale,
             double minCoverage) {
    std::vector<cv::Point2f> kept;
    std::vector<float> kept_dists;
    for (int m = 0; m < static_cast<int>(pts.size()); ++m) {
        if (!mask.empty() && mask.at<uchar>(m) == 0) continue;
        kept.push_back(pts[m]);
        kept_dists.push_back(dists.at<float>(0, m));
    }
    if (kept.size() < 3) return true;
    const cv::Mat row(1, static_cast<int>(kept_dists.size()), CV_32F, kept_dists.data());
    return bestTriangle(kept, row, minDistScale, kCoverageFactor).coverage <= minCoverage;
}

}  // namespace

cv::Mat leastSquaresAffine(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to) {
    Z_Assert(from.size() == to.size());
    const int n = static_cast<int>(from.size());
    if (n < 3) return cv::Mat();
    // Centred on the mean source point, which keeps the normal equations well
    // conditioned for board-sized coordinates.
    cv::Point2d c(0.0, 0.0);
    for (const cv::Point2f& p : from) c += cv::Point2d(p);
    c *= 1.0 / n;
    cv::Mat A(n, 3, CV_64F), B(n, 2, CV_64F);
    for (int r = 0; r < n; ++r) {
        A.at<double>(r, 0) = from[r].x - c.x;
        A.at<double>(r, 1) = from[r].y - c.y;
        A.at<double>(r, 2) = 1.0;
        B.at<double>(r, 0) = to[r].x;
        B.at<double>(r, 1) = to[r].y;
    }
    cv::Mat X;
    if (!cv::solve(A.t() * A, A.t() * B, X, cv::DECOMP_LU) || !cv::checkRange(X)) return cv::Mat();
    // X rows: coefficient of (x - cx), of (y - cy), constant; one column per output.
    cv::Mat m(2, 3, CV_64F);
    for (int o = 0; o < 2; ++o) {
        const double a = X.at<double>(0, o), b = X.at<double>(1, o);
        m.at<double>(o, 0) = a;
        m.at<double>(o, 1) = b;
        m.at<double>(o, 2) = X.at<double>(2, o) - a * c.x - b * c.y;
    }
    return m;
}

cv::Mat consensusAffine(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                        const cv::Mat& dists, double minDistScale, double minCoverage) {
    Z_Assert(from.size() == to.size() && dists.cols == static_cast<int>(from.size()));
    cv::Mat inliers;
    const cv::Mat robust = cv::estimateAffine2D(from, to, inliers, cv::RANSAC, 3.0, 2000, 0.99, 10);
    if (robust.empty() || !flatSet(from, dists, inliers, minDistScale, minCoverage)) return robust;
    if (flatSet(from, dists, cv::Mat(), minDistScale, minCoverage)) return cv::Mat();
    return leastSquaresAffine(from, to);
}

}  // namespace zcv
