/*
 * Declares the stretching module for three-channel images, which adds only a Stretching object to
 * its base class and overrides the two conversions and the colour learning.
 */
#pragma once

#include "learning/stretching/StretchingModuleBase.h"

#include <memory>

// A declaration is enough here because a shared_ptr member can be declared for an incomplete type.
class Stretching;

// C3_GRAY_BIAS: three-channel BGR images, gray weights learned with a bias.
class StretchingModuleC3Gray : public StretchingModuleBase {
public:
    explicit StretchingModuleC3Gray(const Params& params);
    ~StretchingModuleC3Gray() override;

    int convertToGray(const cv::Mat& src, ColorWeight& weight, cv::Mat& dst, int& conductorGL) override;
    int convertToGray(const cv::Mat& src, cv::Mat& dst) override;
    int learnPanelColor(const cv::Mat& colourImage, const cv::Mat& grayImage, const cv::Mat& refImage,
                        const cv::Mat& criticalImage, float criticalRatio, RegistratorBase* mapper,
                        PanelColorInfo& out) override;

private:
    std::shared_ptr<Stretching> stretching;
};
