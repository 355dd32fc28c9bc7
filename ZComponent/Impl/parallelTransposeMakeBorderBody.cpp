/*
 * Transposes and frames an image in a single pass: the constructor clears the frame rows, then
 * each stripe clears the ends of its rows and writes transposed pixels between them. All of
 * range() must run before result() is complete.
 */
#include "ZComponent/Impl/parallelTransposeMakeBorderBody.h"

#include "ZComponent/Impl/StripeRange.h"

parallelTransposeMakeBorderBody::parallelTransposeMakeBorderBody(cv::Mat src, int nStripes)
    : src(src), dst(src.cols + 2, src.rows + 2, src.type()), colsPerStripe(zcv::stripeLength(src.cols, nStripes)),
      nStripes(nStripes) {
    zcv::zeroBorderRows(dst);
}

parallelTransposeMakeBorderBody::~parallelTransposeMakeBorderBody() = default;

void parallelTransposeMakeBorderBody::operator()(const cv::Range& r) const {
    for (int i = r.start; i < r.end; ++i) {
        const cv::Range cols = zcv::stripeRange(i, colsPerStripe, src.cols);
        if (cols.empty()) continue;
        zcv::zeroRowEnds(dst, cols.start + 1, cols.end + 1);
        // Source pixel (x, y) lands in row x + 1, column y + 1, so source columns 0 to 4 fill rows
        // 1 to 5 of dst.
        cv::Mat block = dst(cv::Rect(1, cols.start + 1, src.rows, cols.size()));
        cv::transpose(src.colRange(cols), block);
    }
}
