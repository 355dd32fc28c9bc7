#pragma once

#include <opencv2/core.hpp>

// Transposes an image into the interior of a new image one pixel larger on
// every side with a zero border, in stripes of source columns.
class parallelTransposeMakeBorderBody : public cv::ParallelLoopBody {
public:
    parallelTransposeMakeBorderBody(cv::Mat src, int nStripes);
    ~parallelTransposeMakeBorderBody() override;
    void operator()(const cv::Range& r) const override;

    cv::Range range() const { return cv::Range(0, nStripes); }
    cv::Mat result() const { return dst; }

private:
    cv::Mat src;
    cv::Mat dst;
    int colsPerStripe;
    int nStripes;
};
