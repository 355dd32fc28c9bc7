/*
 * Loop body for cv::parallel_for_: run it over range(), one index per stripe, and read result()
 * once the loop has returned.
 */
#pragma once

#include <opencv2/core.hpp>

// Copies an image in row stripes.
class parallelCloneBody : public cv::ParallelLoopBody {
public:
    parallelCloneBody(cv::Mat src, int nStripes);
    ~parallelCloneBody() override;
    void operator()(const cv::Range& r) const override;

    cv::Range range() const { return cv::Range(0, nStripes); }
    cv::Mat result() const { return dst; }

private:
    cv::Mat src;
    cv::Mat dst;
    int rowsPerStripe;
    int nStripes;
};
