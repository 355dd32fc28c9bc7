#pragma once

#include "foundation/memory/PoolAllocator.h"
#include "pipeline/records/ContourSet.h"
#include "pipeline/records/WindowTransInfo.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// Turns the binary online image of one window into its conductor contours:
// the boundaries of the binary crop around the window, cut where they run
// along the crop's edge, with every point moved to where the gray level
// crosses the piece's mean threshold. Each piece carries the number of the
// conductor it bounds (outer boundary and holes share it). Points are in
// online-image coordinates.
//
// The object is only read by its operations; contourize may run for many
// windows at once.
class Contourization {
public:
    struct Params {
        int margin = 12;     // pixels added on every side of the online window
        double spare = 40.0; // carried in the block; nothing reads it
    };

    explicit Contourization(const Params& params);
    ~Contourization();

    Contourization(const Contourization&) = delete;
    Contourization& operator=(const Contourization&) = delete;

    // extractWindowContours without the raw contours.
    bool contourize(const WindowTransInfo& window, const cv::Mat& gray, const cv::Mat& binary,
                    const cv::Mat& threshMap, const cv::Mat& critical, ContourSet& out) const;

    // gray, binary and threshMap are online images of one size (CV_8U);
    // only the critical image's size is read. False, with `out` untouched,
    // when the grown window's reference twin is clipped to another size by
    // the critical image. With keepRaw, `raw` gets the unrefined boundaries.
    bool extractWindowContours(const WindowTransInfo& window, const cv::Mat& gray, const cv::Mat& binary,
                               const cv::Mat& threshMap, const cv::Mat& critical, ContourSet& out,
                               ContourSet& raw, bool keepRaw) const;

    // The same over a whole image, with binary = gray >= threshMap; points
    // stay in image coordinates. Always true.
    bool contourizeImage(const cv::Mat& gray, const cv::Mat& threshMap, ContourSet& out) const;

    // Removes every back-and-forth spike: where a point equals the one two
    // before it, the two before it go.
    static void removeSpikes(std::vector<std::vector<cv::Point>>& contours);

    // Fills out.contours with the refined pieces (crop coordinates); leaves
    // out.value alone.
    void refineCutContours(const PoolVector<PoolVector<cv::Point>>& pieces, const PoolVector<int>& conductorIds,
                           ContourSet& out, const cv::Mat& grayCrop, const cv::Mat& threshCrop) const;

    // As refineCutContours, into CELs (sourceId = conductor id, empty pieces
    // left out, ids from 0), with the far side of each crossing read from a
    // laminate map: around every piece pixel, the mean gray of the 11 x 11
    // block outside the mask grown by one pixel. Points get zero directions.
    void refineToCELs(const PoolVector<PoolVector<cv::Point>>& pieces, const PoolVector<int>& conductorIds,
                      CELs<ClassPageThreadPool>& out, const cv::Mat& gray, const cv::Mat& threshMap,
                      const cv::Mat& mask) const;

    // Index of the step in neighbourOffsets; 0 for a step that is not a unit step.
    int directionIndex(cv::Point step) const;
    // The axis step (1, 3, 5 or 7) bisecting the turn from a to b.
    static int normalIndex(int a, int b);
    // Where the gray level crosses `level` between the pixel and its
    // neighbour along step; the pixel itself on the crop's outer frame.
    static cv::Point2f subpixelPoint(const cv::Mat& grayCrop, cv::Point pixel, cv::Point step, double level);
    // The same with the neighbour's gray read from a CV_32F map.
    static cv::Point2f subpixelPointWithMap(const cv::Mat& grayCrop, const cv::Mat& map, cv::Point pixel,
                                            cv::Point step, double level);

    const Params& getParams() const { return params; }
    // Up-left, then turning through left, down-left, down, ... to up; odd
    // entries are the axis steps.
    const std::array<cv::Point, 8>& getNeighbourOffsets() const { return neighbourOffsets; }

private:
    // Boundaries of the binary image, cut at its edge and refined; `value`
    // as for a window. Points in the images' own coordinates.
    void contoursOf(const cv::Mat& binary, const cv::Mat& gray, const cv::Mat& threshMap, ContourSet& out,
                    ContourSet* raw) const;
    // The refined points of one piece; map, when given, supplies the far
    // side of each crossing.
    PoolVector<cv::Point2f> refinePiece(const PoolVector<cv::Point>& piece, const cv::Mat& grayCrop,
                                        const cv::Mat& threshCrop, const cv::Mat* map) const;
    cv::Point2f refinedPoint(const cv::Mat& grayCrop, const cv::Mat* map, const PoolVector<cv::Point>& p, int prev,
                             int i, int next, float level) const;

    Params params;
    std::array<cv::Point, 8> neighbourOffsets;
};
