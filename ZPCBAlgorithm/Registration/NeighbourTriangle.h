#pragma once

#include "ZPCBAlgorithm/Registration/IndexTuple.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <vector>

// Helpers shared by the two mappers that fit local transforms to the
// triangle of neighbouring targets that best surrounds a query point.
namespace zcv {

// Exact search of the knn nearest points of query; indices (int) and the
// Euclidean distances (float, not squared) come back as 1 x knn rows.
// Only reads the tree, so it may run on one tree from many threads.
void searchNearestPoints(cv::flann::Index& tree, cv::Point2f query, int knn, cv::Mat& indices, cv::Mat& dists);

// Scores every triangle i < j < k of the neighbour points src (with their
// distances dists, 1 x K CV_32F, from the query) and returns the best of them.
// coverageFactor scales area / (pi * mean distance^2); minDistScale floors the
// distance divisor. src needs three points or more.
IndexTuple bestTriangle(const std::vector<cv::Point2f>& src, const cv::Mat& dists, double minDistScale,
                        double coverageFactor);

// KD-tree (one tree, L2) over an n x 2 CV_32F point matrix. The index keeps a
// pointer to the matrix: the matrix must outlive it.
cv::Ptr<cv::flann::Index> buildPointIndex(const cv::Mat& points);

// m (2x3 CV_64F) applied to p, converted to float.
cv::Point2f applyAffine(const cv::Mat& m, cv::Point2f p);

}  // namespace zcv
