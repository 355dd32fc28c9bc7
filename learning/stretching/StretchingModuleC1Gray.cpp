/*
 * Converts one-channel images by a gain and a bias, with or without a following normalisation by
 * Stretching, and gives a fixed answer where colour would be learned. Each operation checks the
 * channel count before it writes an output.
 */
#include "learning/stretching/StretchingModuleC1Gray.h"

#include "ZPCBAlgorithm/Stretching/Stretching.h"

namespace {

const char* const kChannelError = "error: stretching mode C1_GRAY_BIAS image channels must be 1";

std::shared_ptr<Stretching> makeStretching() {
    Stretching::Params p;
    p.mode = 1;
    return std::make_shared<Stretching>(p);
}

}  // namespace

StretchingModuleC1Gray::StretchingModuleC1Gray(const Params& params)
    : StretchingModuleBase(params, 1, kChannelError), stretching(makeStretching()) {}

StretchingModuleC1Gray::~StretchingModuleC1Gray() = default;

int StretchingModuleC1Gray::convertToGray(const cv::Mat& src, ColorWeight&, cv::Mat& dst, int& conductorGL) {
    if (!acceptsChannels(src, "convertToGray")) return -1;
    cv::Mat scaled;
    // convertTo rounds and saturates to 8 bits before the normalisation: with gain 2 and bias 10,
    // a pixel of 130 gives 270 and is stored as 255.
    src.convertTo(scaled, CV_8U, params.gainBias.gain, params.gainBias.bias);
    stretching->normGrayImage(scaled, dst, conductorGL);
    return 1;
}

int StretchingModuleC1Gray::convertToGray(const cv::Mat& src, cv::Mat& dst) {
    if (!acceptsChannels(src, "convertToGray")) return -1;
    src.convertTo(dst, CV_8U, params.gainBias.gain, params.gainBias.bias);
    return 1;
}

int StretchingModuleC1Gray::learnPanelColor(const cv::Mat& colourImage, const cv::Mat&, const cv::Mat&,
                                            const cv::Mat&, float, RegistratorBase*, PanelColorInfo& out) {
    if (!acceptsChannels(colourImage, "learnPanelColor")) return -1;
    // The other fields of out keep what the caller had in them.
    out.conductorGL = 200;
    return 1;
}
