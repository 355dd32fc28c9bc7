#pragma once

#include <opencv2/core.hpp>

// Labels each row stripe of an image on its own (8-connected, CV_32S
// labels): labels restart in every stripe. counts[i] is the number of labels
// of stripe i, background included.
class parallelConnectedComponentsLabelingBody : public cv::ParallelLoopBody {
public:
    parallelConnectedComponentsLabelingBody(cv::Mat src, int nStripes);
    ~parallelConnectedComponentsLabelingBody() override;
    void operator()(const cv::Range& r) const override;

    cv::Range range() const { return cv::Range(0, nStripes); }
    // The labels, after printing the stripe counts one a line.
    cv::Mat result() const;

private:
    cv::Mat src;
    cv::Mat labels;
    cv::Mat counts;
    int rowsPerStripe;
    int nStripes;
};
