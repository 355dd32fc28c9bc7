/*
 * Copies an image into a larger one whose frame is zeroed in two parts: the frame rows in the
 * constructor, the row ends with each stripe. The new matrix starts uninitialised, so result() is
 * complete only after all of range() has run.
 */
#include "ZComponent/Impl/parallelCopyMakeBorderBody.h"

#include "ZComponent/Impl/StripeRange.h"

parallelCopyMakeBorderBody::parallelCopyMakeBorderBody(cv::Mat src, int nStripes)
    : src(src), dst(src.rows + 2, src.cols + 2, src.type()), rowsPerStripe(zcv::stripeLength(src.rows, nStripes)),
      nStripes(nStripes) {
    zcv::zeroBorderRows(dst);
}

parallelCopyMakeBorderBody::~parallelCopyMakeBorderBody() = default;

void parallelCopyMakeBorderBody::operator()(const cv::Range& r) const {
    for (int i = r.start; i < r.end; ++i) {
        const cv::Range rows = zcv::stripeRange(i, rowsPerStripe, src.rows);
        if (rows.empty()) continue;
        zcv::zeroRowEnds(dst, rows.start + 1, rows.end + 1);
        // Everything moves by one pixel: source rows 0 to 9 fill rows 1 to 10 of dst. block
        // matches the source stripe in size and type, so copyTo writes into dst.
        cv::Mat block = dst(cv::Rect(1, rows.start + 1, src.cols, rows.size()));
        src.rowRange(rows).copyTo(block);
    }
}
