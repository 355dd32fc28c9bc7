#pragma once

#include "learning/stretching/StretchingModuleBase.h"

#include <memory>

class Stretching;

// C1_GRAY_BIAS: one-channel images, gray = src * gain + bias; no colour to learn.
class StretchingModuleC1Gray : public StretchingModuleBase {
public:
    explicit StretchingModuleC1Gray(const Params& params);
    ~StretchingModuleC1Gray() override;

    // The weight is not used.
    int convertToGray(const cv::Mat& src, ColorWeight& weight, cv::Mat& dst, int& conductorGL) override;
    int convertToGray(const cv::Mat& src, cv::Mat& dst) override;
    // Only sets the conductor gray level, to 200.
    int learnPanelColor(const cv::Mat& colourImage, const cv::Mat& grayImage, const cv::Mat& refImage,
                        const cv::Mat& criticalImage, float criticalRatio, RegistratorBase* mapper,
                        PanelColorInfo& out) override;

private:
    std::shared_ptr<Stretching> stretching;
    float factor = 1.0f;  // carried, not read
    float shift = 0.0f;
};
