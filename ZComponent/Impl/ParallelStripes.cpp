/*
 * Wraps each striped loop body in a plain function: build the body over the input, run it across
 * its range, return its result. Cloning and bordering bypass the stripes for small images, while
 * the other functions go through their body at any size.
 */
#include "ZComponent/Impl/ParallelStripes.h"

#include "ZComponent/Impl/parallelCloneBody.h"
#include "ZComponent/Impl/parallelConnectedComponentsLabelingBody.h"
#include "ZComponent/Impl/parallelCopyMakeBorderBody.h"
#include "ZComponent/Impl/parallelCreateMatBody.h"
#include "ZComponent/Impl/parallelTransposeBody.h"
#include "ZComponent/Impl/parallelTransposeMakeBorderBody.h"

namespace zcv {

namespace {

const int stripes = 3;
const size_t parallelMinPixels = 20000000;

template <class Body>
cv::Mat run(Body& body) {
    // parallel_for_ returns only after the whole range has been processed, so the result is read
    // when no stripe is still running.
    cv::parallel_for_(body.range(), body, -1.0);
    return body.result();
}

}  // namespace

cv::Mat parallelClone(cv::Mat src) {
    if (src.total() < parallelMinPixels) return src.clone();
    parallelCloneBody body(src, stripes);
    return run(body);
}

cv::Mat parallelConnectedComponentsLabeling(cv::Mat src) {
    parallelConnectedComponentsLabelingBody body(src, stripes);
    return run(body);
}

cv::Mat parallelCopyMakeBorder(cv::Mat src) {
    if (src.total() < parallelMinPixels) {
        cv::Mat dst;
        // BORDER_ISOLATED keeps the border zero when src is a region of a larger image, whose
        // surrounding pixels would otherwise be used.
        cv::copyMakeBorder(src, dst, 1, 1, 1, 1, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::Scalar(0));
        return dst;
    }
    parallelCopyMakeBorderBody body(src, stripes);
    return run(body);
}

cv::Mat parallelCreateMat(cv::Size size, int value) {
    parallelCreateMatBody body(size, value, stripes);
    return run(body);
}

cv::Mat parallelTranspose(cv::Mat src) {
    parallelTransposeBody body(src, stripes);
    return run(body);
}

cv::Mat parallelTransposeMakeBorder(cv::Mat src) {
    parallelTransposeMakeBorderBody body(src, stripes);
    return run(body);
}

}  // namespace zcv
