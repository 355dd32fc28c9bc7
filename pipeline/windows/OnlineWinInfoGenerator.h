#pragma once

#include "pipeline/records/CircleSpot.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/records/WindowPlacement.h"
#include "platform/offlinedata/LearnWindow.h"

#include <opencv2/core.hpp>

#include <exception>
#include <string>
#include <vector>

class RegistratorBase;

// Turns the learn data set's windows into stage two's inspection windows:
// places each window inside the registered overlap in the online image,
// decides whether it lies far enough inside to be used and, for a usable
// window, prepares its reference contours (thin parts cut straight, smoothed
// and resampled, connection ends moved apart) and maps each control point to
// its key position on them.
//
// A window whose data does not hold together (fewer control points than
// keys, a thin part off its contour, contour ids that are not their
// positions) or whose placement raises an OpenCV error is kept invalid with
// empty reference contours; the reason goes to standard output after the
// parallel loop, in window order, with the connection diagnostics.
class OnlineWinInfoGenerator {
public:
    struct Params {
        int padding = 16;                 // binarization padding
        int margin = 32;                  // contour-extraction margin
        float connectionExtension = 3.0f; // <= 0 leaves connection ends alone
        cv::Rect imageRect{0, 0, 0, 0};   // reference image bounds; not read here
        float thinCutLength = 12.0f;      // cut length at a needle-sharp apex
    };

    explicit OnlineWinInfoGenerator(const Params& params);
    ~OnlineWinInfoGenerator();

    OnlineWinInfoGenerator(const OnlineWinInfoGenerator&) = delete;
    OnlineWinInfoGenerator& operator=(const OnlineWinInfoGenerator&) = delete;

    // One record per window whose rect lies inside refValidRect, in window
    // order. `out` is resized, not cleared. The registrator's two-argument
    // mapRefToOnline is called from several threads at once.
    void generate(const std::vector<LearnWindow>& windows, const RegistratorBase& registrator,
                  const cv::Rect2f& onlineValidRect, const cv::Rect2f& refValidRect, float contourOffset,
                  std::vector<OnlineWinInfo>& out) const;

    // The same placement for round spots: one record per spot whose square
    // lies inside refValidRect; spots of value below 10 stay invalid.
    void generateAll(const std::vector<CircleSpot>& spots, const RegistratorBase& registrator,
                     const cv::Rect2f& onlineValidRect, const cv::Rect2f& refValidRect,
                     std::vector<WindowPlacement>& out) const;

    // The signed angle in (-pi, pi] from the leg towards `begin` to the leg
    // towards `end` at apex `top`, and the cut distance it gives.
    static float apexAngle(cv::Point2f begin, cv::Point2f top, cv::Point2f end);
    float thinCutDistance(float apexAngle) const;

    const Params& getParams() const { return params; }

private:
    cv::Rect2f onlineInset(const cv::Rect2f& onlineValidRect) const;

    // Steps of one window after its placement; false (with the reason in
    // *diag) when the window's data is unusable. Connection diagnostics are
    // appended to *diag as well.
    bool prepareWindow(const LearnWindow& w, float contourOffset, OnlineWinInfo& info, std::string* diag) const;
    // "error: <what> <i> placement failed: <reason>" and a line end.
    static std::string placementError(const char* what, int i, const std::exception& e);
    // The lines collected by a parallel loop, in item order.
    static void printDiagnostics(const std::vector<std::string>& diags);
    // Thin-part cuts, offset, smoothing and resampling; false when a thin
    // part does not lie on the contour.
    bool prepareContour(CEL& c, float contourOffset) const;
    void extendConnections(const LearnWindow& w, CELs<ClassPageThreadPool>& cels, std::string* diag) const;

    Params params;
};
