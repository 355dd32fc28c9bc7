#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace zcv {

// The robust affine (RANSAC, threshold 3.0, 2000 iterations, confidence
// 0.99, 10 refinements) from `from` to `to`. When the consensus it rests on
// is itself nearly collinear -- its best triangle seen from the query point
// has a coverage (factor 2.42) of at most minCoverage -- the exact fit
// through it extrapolates wildly, so the least-squares affine over all pairs
// is returned instead. dists (1 x n CV_32F) holds the distances of `from`
// from the query point. Empty when RANSAC finds no model, or when the
// consensus is flat and all pairs are as well.
cv::Mat consensusAffine(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                        const cv::Mat& dists, double minDistScale, double minCoverage);

// Least-squares affine (2x3 CV_64F) from `from` to `to`; empty when the
// points do not fix one.
cv::Mat leastSquaresAffine(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to);

}  // namespace zcv
