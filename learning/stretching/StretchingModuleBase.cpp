/*
 * Holds what the stretching modules share: a channel check, the panel statistics and static
 * helpers that pass the colour work on to a Stretching object. A concrete module calls
 * acceptsChannels first and then a helper, handing in its own Stretching, so the helpers keep no
 * state and check no channels themselves.
 */
#include "learning/stretching/StretchingModuleBase.h"

#include "platform/zfilelog/ZFilelog.h"
#include "ZPCBAlgorithm/Stretching/Stretching.h"
#include "foundation/image/RowBands.h"

// channelError is kept as a bare pointer, so the text must outlive the module; a string literal
// does.
StretchingModuleBase::StretchingModuleBase(const Params& params, int channels, const char* channelError)
    : params(params), channels_(channels), channelError_(channelError) {}

StretchingModuleBase::~StretchingModuleBase() = default;

bool StretchingModuleBase::acceptsChannels(const cv::Mat& image, const char* tag) const {
    if (image.channels() == channels_) return true;
    ZFilelog::put(tag, channelError_);
    return false;
}

int StretchingModuleBase::calcPanelStats(const cv::Mat& onlineGray, const cv::Mat& refImage,
                                         RegistratorBase* mapper, PanelStats& out) const {
    const Stretching stretching{Stretching::Params()};
    out = stretching.calcPanelStats(onlineGray, refImage, mapper);
    return 1;
}

void StretchingModuleBase::normColor(const Stretching& stretching, const cv::Mat& src, ColorWeight& weight,
                                     cv::Mat& dst, int& conductorGL) {
    stretching.normColorImage(src, weight, dst, conductorGL);
}

void StretchingModuleBase::fixedColor(const WeightQuad& weights, const cv::Mat& src, cv::Mat& dst) {
    // The row is in b, g, r order to match BGR pixels, with the constant last; the default weights
    // (r = 1, the rest 0) pick out the red channel.
    transformInRowBands(src, dst, cv::Matx14d(weights.b, weights.g, weights.r, weights.bias), src.depth());
}

// A ratio of 0.05 takes the overload without criticalImage; exactly 0.1f or more takes the one
// with it.
PanelColorInfo StretchingModuleBase::learnColor(const Stretching& stretching, const cv::Mat& colourImage,
                                                const cv::Mat& grayImage, const cv::Mat& refImage,
                                                const cv::Mat& criticalImage, float criticalRatio,
                                                RegistratorBase* mapper) {
    // Boards with few critical areas learn from the whole panel.
    if (criticalRatio < 0.1f) return stretching.learnColorWeight(colourImage, grayImage, refImage, mapper);
    return stretching.learnColorWeight(colourImage, grayImage, refImage, criticalImage, mapper);
}
