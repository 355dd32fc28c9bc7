#pragma once

#include "platform/offlinedata/PCBOfflineDataImpl.h"

// GoogleTest expectations that two data sets hold equal records: every
// block, field by field; images equal in type, size and every pixel.
void expectEqualDataSets(const PCBOfflineDataImpl& expected, const PCBOfflineDataImpl& actual);

// True when both images have one type and size and equal pixels.
bool sameImage(const cv::Mat& a, const cv::Mat& b);
