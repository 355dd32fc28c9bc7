/*
 * Converts and learns from three-channel images by checking the channel count and then calling the
 * base class helpers with this module's Stretching. The learned weights go out as the core library
 * returns them, with no rescaling afterwards. The fixed conversion needs only the weights of the
 * parameter block and leaves Stretching out.
 */
#include "learning/stretching/StretchingModuleC3Gray.h"

#include "ZPCBAlgorithm/Stretching/Stretching.h"

namespace {

const char* const kChannelError = "error: stretching mode C3_GRAY_BIAS image channels must be 3";

// Mode 1 is what sets this Stretching apart from the one of the RED_GREEN module, which is built
// with mode 0.
std::shared_ptr<Stretching> makeStretching() {
    Stretching::Params p;
    p.mode = 1;
    return std::make_shared<Stretching>(p);
}

}  // namespace

StretchingModuleC3Gray::StretchingModuleC3Gray(const Params& params)
    : StretchingModuleBase(params, 3, kChannelError), stretching(makeStretching()) {}

StretchingModuleC3Gray::~StretchingModuleC3Gray() = default;

int StretchingModuleC3Gray::convertToGray(const cv::Mat& src, ColorWeight& weight, cv::Mat& dst, int& conductorGL) {
    if (!acceptsChannels(src, "convertToGray")) return -1;
    normColor(*stretching, src, weight, dst, conductorGL);
    return 1;
}

int StretchingModuleC3Gray::convertToGray(const cv::Mat& src, cv::Mat& dst) {
    if (!acceptsChannels(src, "convertToGray")) return -1;
    fixedColor(params.weights, src, dst);
    return 1;
}

int StretchingModuleC3Gray::learnPanelColor(const cv::Mat& colourImage, const cv::Mat& grayImage,
                                            const cv::Mat& refImage, const cv::Mat& criticalImage,
                                            float criticalRatio, RegistratorBase* mapper, PanelColorInfo& out) {
    if (!acceptsChannels(colourImage, "learnPanelColor")) return -1;
    out = learnColor(*stretching, colourImage, grayImage, refImage, criticalImage, criticalRatio, mapper);
    return 1;
}
