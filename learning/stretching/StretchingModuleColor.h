#pragma once

#include "learning/stretching/StretchingModuleBase.h"

#include <memory>

class Stretching;

// RED_GREEN: three-channel BGR images, hue weights learned with red as the
// unit channel.
class StretchingModuleColor : public StretchingModuleBase {
public:
    explicit StretchingModuleColor(const Params& params);
    ~StretchingModuleColor() override;

    int convertToGray(const cv::Mat& src, ColorWeight& weight, cv::Mat& dst, int& conductorGL) override;
    int convertToGray(const cv::Mat& src, cv::Mat& dst) override;
    // In RED_GREEN mode the learned weights are rescaled so that red is 1 and
    // green is the green-to-red ratio clamped to [greenMin, greenMax], then
    // damped to 80 %; when red does not dominate they are only damped.
    int learnPanelColor(const cv::Mat& colourImage, const cv::Mat& grayImage, const cv::Mat& refImage,
                        const cv::Mat& criticalImage, float criticalRatio, RegistratorBase* mapper,
                        PanelColorInfo& out) override;

    // The RED_GREEN adjustment of learned weights; bias and valid stay.
    void adjustWeights(ColorWeight& weight) const;

private:
    std::shared_ptr<Stretching> stretching;
};
