#pragma once

#include "ZPCBAlgorithm/Stretching/HistStats.h"

#include <opencv2/core.hpp>

// Conductor and laminate histograms of a panel (256 x 1 CV_32F, percent of the
// panel's counted pixels) with their statistics. Copies share the histograms.
struct PanelStats {
    cv::Mat conHist;
    cv::Mat lamHist;
    HistStats histStats;
};
