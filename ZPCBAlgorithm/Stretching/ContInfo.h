#pragma once

// Contour measure of one reference tile: contourCount is the number of pixels on
// the one-pixel ring just outside the conductor; spare is unused.
struct ContInfo {
    double contourCount = -1.0;
    double spare = -1.0;
};
