/*
 * Labels each stripe of rows independently, so stripes can be worked on at the same time: an index
 * writes its own rows of labels and its own slot of counts, and nothing else. Both matrices are
 * allocated in the constructor, and result() is complete once every index of range() has run.
 */
#include "ZComponent/Impl/parallelConnectedComponentsLabelingBody.h"

#include "ZComponent/Impl/StripeRange.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>

parallelConnectedComponentsLabelingBody::parallelConnectedComponentsLabelingBody(cv::Mat src, int nStripes)
    : src(src), labels(src.size(), CV_32S), counts(cv::Mat::zeros(1, nStripes, CV_32S)),
      rowsPerStripe(zcv::stripeLength(src.rows, nStripes)), nStripes(nStripes) {}

parallelConnectedComponentsLabelingBody::~parallelConnectedComponentsLabelingBody() = default;

void parallelConnectedComponentsLabelingBody::operator()(const cv::Range& r) const {
    // counts is one row of nStripes ints starting at 0, so a stripe that gets no rows reports 0.
    int* stripeCounts = reinterpret_cast<int*>(counts.data);
    for (int i = r.start; i < r.end; ++i) {
        const cv::Range rows = zcv::stripeRange(i, rowsPerStripe, src.rows);
        if (rows.empty()) continue;
        // block already has the size and type OpenCV asks for, so the labels land in the shared
        // matrix and not in a new buffer.
        cv::Mat block = labels.rowRange(rows);
        stripeCounts[i] = cv::connectedComponents(src.rowRange(rows), block, 8, CV_32S);
    }
}

cv::Mat parallelConnectedComponentsLabelingBody::result() const {
    const int* stripeCounts = reinterpret_cast<const int*>(counts.data);
    for (int i = 0; i < nStripes; ++i) std::printf("%d\n", stripeCounts[i]);
    return labels;
}
