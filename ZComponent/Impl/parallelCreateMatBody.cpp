/*
 * Fills an uninitialised image with one byte value, each index writing the rows of its own stripe,
 * so the image is fully set once all of range() has run.
 */
#include "ZComponent/Impl/parallelCreateMatBody.h"

#include "ZComponent/Impl/StripeRange.h"

#include <cstring>

// value stays an int here and is narrowed only when written: 300 fills the image with 44.
parallelCreateMatBody::parallelCreateMatBody(cv::Size size, int value, int nStripes)
    : dst(size, CV_8U), value(value), rowsPerStripe(zcv::stripeLength(size.height, nStripes)), nStripes(nStripes) {}

parallelCreateMatBody::~parallelCreateMatBody() = default;

void parallelCreateMatBody::operator()(const cv::Range& r) const {
    for (int i = r.start; i < r.end; ++i) {
        const cv::Range rows = zcv::stripeRange(i, rowsPerStripe, dst.rows);
        if (rows.empty()) continue;
        // A freshly created matrix is continuous, so the stripe is one block.
        std::memset(dst.data + dst.step[0] * rows.start, static_cast<unsigned char>(value),
                    static_cast<size_t>(rows.size()) * dst.cols);
    }
}
