/*
 * Copies one block of rows per stripe into a destination allocated by the constructor, so stripes
 * write separate rows. Four rows in three stripes give lengths 2, 2 and 0.
 */
#include "ZComponent/Impl/parallelCloneBody.h"

#include "ZComponent/Impl/StripeRange.h"

parallelCloneBody::parallelCloneBody(cv::Mat src, int nStripes)
    : src(src), dst(src.size(), src.type()), rowsPerStripe(zcv::stripeLength(src.rows, nStripes)),
      nStripes(nStripes) {}

parallelCloneBody::~parallelCloneBody() = default;

void parallelCloneBody::operator()(const cv::Range& r) const {
    for (int i = r.start; i < r.end; ++i) {
        const cv::Range rows = zcv::stripeRange(i, rowsPerStripe, src.rows);
        if (rows.empty()) continue;
        cv::Mat block = dst.rowRange(rows);
        // block already has the right size and type, so copyTo writes into dst instead of
        // allocating.
        src.rowRange(rows).copyTo(block);
    }
}
