#pragma once

#include "ZComponent/ZComponentData.h"
#include "ZComponent/ZComponentDataArray.h"

#include <opencv2/core.hpp>

#include <vector>

// Connected components of binary CV_8U images (0 background, foreground 2 or
// more, as 255), labelled into run records. A component is kept when
// areaRange.start <= area < areaRange.end. Connectivity 4 selects
// 4-connectivity, any other value 8-connectivity. Results are written to the
// first argument; when the image has no foreground it is left untouched.
// Stateless; each call labels on the caller's thread.
class ZComponent {
public:
    // All components, in image coordinates. The result may be transposed
    // (vertical runs) when the image's runs are markedly longer down columns.
    static void calcComponents(ZComponentDataArray& compDataArray, cv::Mat binaryImage, cv::Range areaRange,
                               int connectivity);
    static void calcComponents(ZComponentDataArray& compDataArray, cv::Mat binaryImage, int minArea,
                               int connectivity);

    // Labels an image that already carries a one-pixel zero border (its
    // transpose with the border when transposed is set); results stay in its
    // coordinates and size. Consumes the image: every foreground pixel
    // becomes 0.
    static void calcComponentsOfExtendedImage(ZComponentDataArray& compDataArray, cv::Mat extendedBinaryImage,
                                              bool transposed, cv::Range areaRange, int connectivity);
    static void calcComponentsOfExtendedImage(ZComponentDataArray& compDataArray, cv::Mat extendedBinaryImage,
                                              cv::Range areaRange, int connectivity);
    static void calcComponentsOfExtendedImage(ZComponentDataArray& compDataArray, cv::Mat extendedBinaryImage,
                                              int minArea, int connectivity);

    // The components that contain a seed, in the order of their first seed.
    // Seeds outside the image select nothing.
    static void findComponentsContainingSeedPoints(ZComponentDataArray& compDataArray, cv::Mat binaryImage,
                                                   std::vector<cv::Point> seedPoints, cv::Range areaRange,
                                                   int connectivity);
    // The component containing the seed, or an empty record.
    static void findComponentContainingSeedPoint(ZComponentData& compData, cv::Mat binaryImage,
                                                 cv::Point seedPoint, cv::Range areaRange, int connectivity);
    // Seed pass over an extended image; seeds are in its coordinates.
    // Consumes the components the seeds reach.
    static void findComponentsContainingSeedPointsOfExtendedImage(ZComponentDataArray& compDataArray,
                                                                  cv::Mat extendedBinaryImage, bool transposed,
                                                                  const std::vector<cv::Point>& extSeedPoints,
                                                                  cv::Range areaRange, int connectivity);

    // In place: clears every component smaller than minArea.
    static void denoiseComponents(cv::Mat& binaryImage, int minArea, int connectivity);
    // In place: clears all but the largest component.
    static void denoiseNonMaxComponents(cv::Mat& binaryImage, int connectivity);
    // In place: clears all but the k largest components (k >= 1).
    static void denoiseNonTopKComponents(cv::Mat& binaryImage, int k, int connectivity);
};
