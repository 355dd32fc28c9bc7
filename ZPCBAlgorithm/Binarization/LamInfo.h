#pragma once

// The laminate levels one window's threshold step hands to its refinement.
struct LamInfo {
    double lowThresh = 0.0;  // the window's low threshold
    int lamUpperGL = 0;      // upper laminate gray level of the window
};
