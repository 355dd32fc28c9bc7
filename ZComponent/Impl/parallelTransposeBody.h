/*
 * Loop body whose constructor allocates the output, whose operator() fills the stripes it is
 * handed, and whose result() shares that output without copying it.
 */
#pragma once

#include <opencv2/core.hpp>

// Transposes an image in stripes of source columns.
class parallelTransposeBody : public cv::ParallelLoopBody {
public:
    parallelTransposeBody(cv::Mat src, int nStripes);
    ~parallelTransposeBody() override;
    void operator()(const cv::Range& r) const override;

    cv::Range range() const { return cv::Range(0, nStripes); }
    cv::Mat result() const { return dst; }

private:
    cv::Mat src;
    cv::Mat dst;
    int colsPerStripe;
    int nStripes;
};
