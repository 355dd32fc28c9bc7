/*
 * Converts three-channel images with the base class helpers, and learns gray weights that are then
 * rescaled around the red channel. learnPanelColor runs the channel check, the learning and, in
 * RED_GREEN mode, adjustWeights on the result in place. The parameter block supplies the clamp
 * range of that last step and the weights of the fixed conversion.
 */
#include "learning/stretching/StretchingModuleColor.h"

#include "platform/zfilelog/ZFilelog.h"
#include "ZPCBAlgorithm/Stretching/Stretching.h"

namespace {

const char* const kChannelError = "error: stretching mode RED_GREEN image channels must be 3";

std::shared_ptr<Stretching> makeStretching(int mode) {
    Stretching::Params p;
    p.mode = mode;
    return std::make_shared<Stretching>(p);
}

}  // namespace

StretchingModuleColor::StretchingModuleColor(const Params& params)
    : StretchingModuleBase(params, 3, kChannelError), stretching(makeStretching(0)) {}

StretchingModuleColor::~StretchingModuleColor() = default;

int StretchingModuleColor::convertToGray(const cv::Mat& src, ColorWeight& weight, cv::Mat& dst, int& conductorGL) {
    if (!acceptsChannels(src, "convertToGray")) return -1;
    normColor(*stretching, src, weight, dst, conductorGL);
    return 1;
}

int StretchingModuleColor::convertToGray(const cv::Mat& src, cv::Mat& dst) {
    if (!acceptsChannels(src, "convertToGray")) return -1;
    fixedColor(params.weights, src, dst);
    return 1;
}

int StretchingModuleColor::learnPanelColor(const cv::Mat& colourImage, const cv::Mat& grayImage,
                                           const cv::Mat& refImage, const cv::Mat& criticalImage,
                                           float criticalRatio, RegistratorBase* mapper, PanelColorInfo& out) {
    if (!acceptsChannels(colourImage, "learnPanelColor")) return -1;
    out = learnColor(*stretching, colourImage, grayImage, refImage, criticalImage, criticalRatio, mapper);
    if (params.mode == RED_GREEN) adjustWeights(out.weight);
    return 1;
}

// Example with the default limits: r = 0.5 and g = 0.2 give a ratio of 0.4, clamped to 0.15, and
// after damping r = 0.8 and g = 0.12.
void StretchingModuleColor::adjustWeights(ColorWeight& w) const {
    if (w.r > 0.f && w.r > w.g) {
        // Green must be divided before red is set to 1, or the ratio would be lost; the test above
        // keeps the divisor positive.
        w.g = w.g / w.r;
        w.r = 1.f;
        if (w.g < params.greenMin) w.g = params.greenMin;
        if (w.g > params.greenMax) w.g = params.greenMax;
    } else {
        ZFilelog::put("learnPanelColor", "warning: red is not the main color");
    }
    w.r *= 0.8f;
    w.g *= 0.8f;
    w.b *= 0.8f;
}
