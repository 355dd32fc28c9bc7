#pragma once

#include "learning/results/LearnParamBlocks.h"
#include "ZPCBAlgorithm/Stretching/ColorWeight.h"
#include "ZPCBAlgorithm/Stretching/PanelColorInfo.h"
#include "ZPCBAlgorithm/Stretching/PanelStats.h"

#include <opencv2/core.hpp>

class RegistratorBase;
class Stretching;

// Weights of the red, green and blue channels and an added constant of a
// colour-to-gray conversion.
struct WeightQuad {
    float r = 1.0f;
    float g = 0.0f;
    float b = 0.0f;
    float bias = 0.0f;
};

// Stretching modes of the learn parameters; each selects one module.
enum StretchingMode : int { RED_GREEN = 0, C3_GRAY_BIAS = 1, C1_GRAY_BIAS = 2 };

// Turns the minified panel image into the gray image the learning steps work
// on and learns the panel's colour-to-gray weights. One concrete module per
// stretching mode; the numerical work is the core library's Stretching.
//
// Every operation returns 1 on success, or logs one "error: " line under its
// tag ("convertToGray", "learnPanelColor") and returns -1, writing no output,
// when the image has the wrong channel count. Other faults of the inputs
// (depth, a reference image that is not 8-bit) raise the core library's
// cv::Exception.
class StretchingModuleBase {
public:
    struct Params {
        int mode = RED_GREEN;
        GainBias gainBias;      // single-channel conversions: gray = src * gain + bias
        WeightQuad weights;     // the fixed colour conversion
        WeightQuad weights2;    // carried, not read
        float greenMin = -0.15f;  // clamp of the learned green-to-red ratio
        float greenMax = 0.15f;
        float reserved1 = 150.0f;
        float reserved2 = 260.0f;
    };

    StretchingModuleBase(const StretchingModuleBase&) = delete;
    StretchingModuleBase& operator=(const StretchingModuleBase&) = delete;
    virtual ~StretchingModuleBase();

    // Gray conversion normalised to the conductor gray level; weight may be
    // updated in place.
    virtual int convertToGray(const cv::Mat& src, ColorWeight& weight, cv::Mat& dst, int& conductorGL) = 0;
    // The fixed conversion of the parameter block.
    virtual int convertToGray(const cv::Mat& src, cv::Mat& dst) = 0;
    virtual int learnPanelColor(const cv::Mat& colourImage, const cv::Mat& grayImage, const cv::Mat& refImage,
                                const cv::Mat& criticalImage, float criticalRatio, RegistratorBase* mapper,
                                PanelColorInfo& out) = 0;

    // Conductor and laminate statistics of the online/reference overlap, by a
    // Stretching with default parameters; reads nothing of the module.
    int calcPanelStats(const cv::Mat& onlineGray, const cv::Mat& refImage, RegistratorBase* mapper,
                       PanelStats& out) const;

    const Params& getParams() const { return params; }

protected:
    // channels: what the module's images must have; channelError: the line
    // logged when they do not.
    StretchingModuleBase(const Params& params, int channels, const char* channelError);

    // True when image has the module's channel count; otherwise logs under tag.
    bool acceptsChannels(const cv::Mat& image, const char* tag) const;

    // The conversions and the colour learning that the two colour modules share.
    static void normColor(const Stretching& stretching, const cv::Mat& src, ColorWeight& weight, cv::Mat& dst,
                          int& conductorGL);
    static void fixedColor(const WeightQuad& weights, const cv::Mat& src, cv::Mat& dst);
    static PanelColorInfo learnColor(const Stretching& stretching, const cv::Mat& colourImage,
                                     const cv::Mat& grayImage, const cv::Mat& refImage, const cv::Mat& criticalImage,
                                     float criticalRatio, RegistratorBase* mapper);

    Params params;

private:
    int channels_;
    const char* channelError_;
};
