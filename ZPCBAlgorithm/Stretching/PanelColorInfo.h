#pragma once

#include "ZPCBAlgorithm/Stretching/ColorWeight.h"

#include <opencv2/core.hpp>

// Learned colours of a panel: the conductor gray level of its red channel, the
// mean conductor and laminate colours in the order red, green, blue, and the
// colour-to-gray weights. The two colours are stored raw in the stage-two
// result as three doubles each.
struct PanelColorInfo {
    int conductorGL = 0;
    cv::Vec3d conRgb;
    cv::Vec3d lamRgb;
    ColorWeight weight;
};

static_assert(sizeof(cv::Vec3d) == 3 * sizeof(double), "a mean colour is three packed doubles");
