#pragma once

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "foundation/base/Export.h"
#include "learning/flow/PCBStatus.h"

#include <opencv2/core.hpp>

#include <memory>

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

private:
    std::shared_ptr<PCBLearningFlow> flow;
};
