#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "foundation/base/Export.h"
#include "learning/results/PCBStatus.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

class PCBLearningFlow;

// The host's handle on one learning run. Copies share one flow, so every
// copy sees the same image, status and results; the flow ends with the last
// copy. Construct from the station's learn set, hand it the panel image,
// run the three stages in order and read the status after each; fetch each
// stage's result blob for the result store. No call throws.
class ORV_EXPORT Orvalis4Learn {
public:
    explicit Orvalis4Learn(const PCBOfflineDataRef& ref);
    Orvalis4Learn(const Orvalis4Learn& other);
    Orvalis4Learn& operator=(const Orvalis4Learn& other);
    ~Orvalis4Learn();

    // Keeps the image without copying its pixels: the host keeps them unchanged
    // until the stages have run.
    void inputImage(const cv::Mat& image);
    void learnStageOne();
    void learnStageTwo();
    void learnStageThree();

    cv::Mat getSerializedResultStageOne();
    cv::Mat getSerializedResultStageTwo();
    cv::Mat getSerializedResultStageThree();

    PCBStatus getStatus();

    // Views of the last stage two for the host to save: `names` and `images`
    // get one entry per view (BGR images); none before stage two has placed
    // windows.
    void getStageTwoViews(std::vector<std::string>& names, std::vector<cv::Mat>& images);
    // The defects of the last stage two, one line each: code, learn window,
    // place in reference and in online pixels.
    std::string getStageTwoDefectReport();

private:
    std::shared_ptr<PCBLearningFlow> flow;
};
