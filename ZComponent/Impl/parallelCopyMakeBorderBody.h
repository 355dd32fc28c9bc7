#pragma once

#include <opencv2/core.hpp>

// Copies an image into the interior of a new image one pixel larger on every
// side with a zero border, in row stripes.
class parallelCopyMakeBorderBody : public cv::ParallelLoopBody {
public:
    parallelCopyMakeBorderBody(cv::Mat src, int nStripes);
    ~parallelCopyMakeBorderBody() override;
    void operator()(const cv::Range& r) const override;

    cv::Range range() const { return cv::Range(0, nStripes); }
    cv::Mat result() const { return dst; }

private:
    cv::Mat src;
    cv::Mat dst;
    int rowsPerStripe;
    int nStripes;
};
