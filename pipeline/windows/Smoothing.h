#pragma once

#include "pipeline/windows/ThreshStep.h"
#include "platform/offlinedata/BoardRecords.h"

#include <opencv2/core.hpp>

#include <vector>

class RegistratorBase;

// Evens out a threshold map over the repeated areas of a panel: samples
// the map under every placement of a threshold record, averages the samples
// in the record's frame, pastes the average back under every placement and
// blends the pasted areas in, so that the fine structure comes from the
// average while the slowly varying level follows the input map. The
// per-pixel steps of the averaging run in row bands on OpenMP threads; the
// result does not depend on their number.
class Smoothing {
public:
    struct Params {
        int padding = 16;     // border columns set to 0, full-resolution pixels
        int roiMargin = 100;  // margin around a piece, working-scale pixels
        int blendScale = 64;  // the blending masks are the full size divided by this
        int lightScale = 32;  // light differences are low-passed at s / lightScale
        int blurSize = 9;     // box blur of the low-passed light differences
    };

    explicit Smoothing(const Params& params);
    ~Smoothing();

    Smoothing(const Smoothing&) = delete;
    Smoothing& operator=(const Smoothing&) = delete;

    // Appends one step per record; nothing for no records or no registrator.
    void preparePieces(const std::vector<ThresholdRecord>& records, const RegistratorBase* registrator,
                       const cv::Rect& validRect);

    // Smooths the 8-bit map *src into *dst at 1 / scale of its resolution;
    // src and dst may be one image. Without a usable step, or for a map of
    // at most `padding` columns, nothing is written. The caller's src is
    // changed only when it is also dst.
    void smooth(cv::Mat* src, cv::Mat* dst, int scale);

    // An 8-bit zero image of outSize whose 256 x 256 tiles (clipped to
    // area) are filled from the source around the reference place of their
    // centres, where that lies wholly inside the source.
    cv::Mat copyTiles(const cv::Mat& source, const RegistratorBase& registrator, cv::Size outSize,
                      const cv::Rect& area) const;

    static cv::Mat toHomogeneous(const cv::Mat& m);
    static cv::Mat scaleMatrix(double s);
    static cv::Mat translationMatrix(cv::Point2f p);

    const Params& getParams() const { return params; }
    const std::vector<ThreshStep>& getSteps() const { return steps; }

private:
    void averagePieces(const cv::Mat& work, int s);
    void pastePieces(const cv::Mat& work, int s, cv::Mat& image, cv::Mat& mask) const;
    void blend(const cv::Mat& work, int s, cv::Mat& image, const cv::Mat& mask) const;
    void zeroBorderColumns(cv::Mat& m, int width) const;

    Params params;
    std::vector<ThreshStep> steps;
};
