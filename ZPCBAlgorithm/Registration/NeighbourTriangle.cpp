/*
 * Finds the points nearest to a query and picks the best triangle they form. A caller builds a
 * tree with buildPointIndex, takes neighbours and distances from searchNearestPoints, and hands
 * both, in the same order, to bestTriangle, which scores each triple. applyAffine then moves a
 * point through the 2x3 matrix the caller settled on. No state is kept between calls.
 */
#include "ZPCBAlgorithm/Registration/NeighbourTriangle.h"

#include "InternalUtils/TopKQueue.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zcv {

namespace {

const int kKeptTriangles = 5;
const double kCompactnessFactor = 21.0;

// Sides of 300, 400 and 500 give area 60000 and perimeter 1200, so compactness is 60000 / 1200 /
// 1200 * 21 = 0.875.
IndexTuple scoreTriangle(const std::vector<cv::Point2f>& src, const float* dists, int i, int j, int k,
                         double minDistScale, double coverageFactor) {
    const std::vector<cv::Point2f> vertices = {src[i], src[j], src[k]};
    const double area = cv::contourArea(vertices, false);
    const double perimeter = cv::arcLength(vertices, true);
    // Three coinciding points have no shape at all; score them as flat.
    const double compactness = perimeter > 0.0 ? area / perimeter / perimeter * kCompactnessFactor : 0.0;
    const float dist_sum = dists[i] + dists[j] + dists[k];
    const double dist_avg = dist_sum / 3.0;
    const double coverage = dist_avg > 0.0 ? area / (CV_PI * dist_avg * dist_avg) * coverageFactor : 0.0;
    // Below minDistScale, moving closer no longer lowers the divisor; a positive floor also keeps
    // score() from dividing by zero.
    const double distScale = std::max(minDistScale, dist_avg);
    return IndexTuple(i, j, k, distScale, compactness, coverage);
}

}  // namespace

// Results come sorted nearest first, and callers rely on that when they read just the leading
// columns.
void searchNearestPoints(cv::flann::Index& tree, cv::Point2f query, int knn, cv::Mat& indices, cv::Mat& dists) {
    const cv::Mat query_mat = (cv::Mat_<float>(1, 2) << query.x, query.y);
    cv::Mat squared_dists;
    // checks -1: unlimited, that is an exact search.
    tree.knnSearch(query_mat, indices, squared_dists, knn, cv::flann::SearchParams(-1, 0.f, true));
    cv::sqrt(squared_dists, dists);
}

IndexTuple bestTriangle(const std::vector<cv::Point2f>& src, const cv::Mat& dists, double minDistScale,
                        double coverageFactor) {
    const cv::Mat dists_row = dists.isContinuous() ? dists : dists.clone();
    const float* d = dists_row.ptr<float>(0);
    // Twelve points make 220 triples. Fewer than three make none, and the default tuple with zero
    // coverage is returned.
    const int n = static_cast<int>(src.size());
    TopKQueue<IndexTuple> topk_tuple(kKeptTriangles);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k)
                topk_tuple.push(scoreTriangle(src, d, i, j, k, minDistScale, coverageFactor));
    const std::vector<IndexTuple> index_tuple_arr = topk_tuple.toSortedVector();
    return index_tuple_arr.empty() ? IndexTuple() : index_tuple_arr.front();
}

cv::Ptr<cv::flann::Index> buildPointIndex(const cv::Mat& points) {
    return cv::makePtr<cv::flann::Index>(points, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_L2);
}

cv::Point2f applyAffine(const cv::Mat& m, cv::Point2f p) {
    const double* r0 = m.ptr<double>(0);
    const double* r1 = m.ptr<double>(1);
    return cv::Point2f(static_cast<float>(r0[0] * p.x + r0[1] * p.y + r0[2]),
                       static_cast<float>(r1[0] * p.x + r1[1] * p.y + r1[2]));
}

}  // namespace zcv
