/*
 * Cuts the source by columns because source column c becomes row c of dst, so each stripe writes
 * whole rows and shares none with another.
 */
#include "ZComponent/Impl/parallelTransposeBody.h"

#include "ZComponent/Impl/StripeRange.h"

parallelTransposeBody::parallelTransposeBody(cv::Mat src, int nStripes)
    : src(src), dst(src.cols, src.rows, src.type()), colsPerStripe(zcv::stripeLength(src.cols, nStripes)),
      nStripes(nStripes) {}

parallelTransposeBody::~parallelTransposeBody() = default;

void parallelTransposeBody::operator()(const cv::Range& r) const {
    for (int i = r.start; i < r.end; ++i) {
        const cv::Range cols = zcv::stripeRange(i, colsPerStripe, src.cols);
        if (cols.empty()) continue;
        // block is a view already shaped cols.size() by src.rows, so transpose fills dst itself
        // and allocates nothing.
        cv::Mat block = dst.rowRange(cols);
        cv::transpose(src.colRange(cols), block);
    }
}
