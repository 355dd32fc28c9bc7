#pragma once

#include <opencv2/core.hpp>

// Creates a CV_8U image with every byte equal to the low byte of value,
// filled in row stripes.
class parallelCreateMatBody : public cv::ParallelLoopBody {
public:
    parallelCreateMatBody(cv::Size size, int value, int nStripes);
    ~parallelCreateMatBody() override;
    void operator()(const cv::Range& r) const override;

    cv::Range range() const { return cv::Range(0, nStripes); }
    cv::Mat result() const { return dst; }

private:
    cv::Mat dst;
    int value;
    int rowsPerStripe;
    int nStripes;
};
