#pragma once

#include "pipeline/records/OrvalisResult.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

class PCBLearningFlow;

// What a host shows of a stage two run: views of its windows and defects,
// and the defects as text. Reads the flow; draws into new images.
class StageTwoReport {
public:
    struct View {
        std::string name;
        cv::Mat image;  // BGR
    };

    // How many matched windows get a micro-registration view.
    static constexpr int kMicroRegistrationViews = 3;

    // The online image with every window outlined by its match pass
    // (invalid gray, unmatched red, first pass green, second pass yellow);
    // the reference and online contours of the first matched windows; the
    // result view with every window and defect, each marked at its place
    // (markedResult). None before a stage two has placed windows.
    static std::vector<View> views(const PCBLearningFlow& flow);

    // One line per defect: its code, the learn window holding it and its
    // place (the middle of its points) in reference and in online pixels;
    // a header line first.
    static std::string defectText(const PCBLearningFlow& flow);

    // A copy of the flow's inspection result for the result view: every
    // feature defect's mark at its place in online pixels, which the
    // detectors leave unset. The flow's own records keep their marks.
    static OrvalisResult markedResult(const PCBLearningFlow& flow);

    // Outline colour of a window.
    static cv::Scalar passColour(bool valid, int matchPass);
};
