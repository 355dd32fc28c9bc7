#pragma once

#include <cstdint>

namespace board {

// What to generate. Lengths are reference pixels unless said otherwise.
struct BoardOptions {
    uint32_t seed = 1;
    int units = 2;           // identical circuit copies side by side
    int unitColumns = 3;     // learn windows per unit, across
    int unitRows = 3;        // learn windows per unit, down
    int scale = 2;           // registration templates are drawn at scale times the reference resolution
    int minification = 1;    // the panel image is this many times the online (minified) resolution
    int defects = -1;        // defects to inject: -1 one of each kind, 0 none, n the first n kinds
    double rotationDegrees = 0.35;  // largest panel rotation either way
    double maxShift = 20.0;         // largest panel shift either way, online pixels
    double blurSigma = 0.7;         // panel pixels
    double noiseSigma = 3.0;        // gray levels
    double pixelSize = 0.0162;      // online pixel size, millimetres
    // When > 0: a dense board of about this side (rounded to whole 128 px
    // windows, at least 4 a side) whose windows tile it edge to edge; units,
    // unitColumns and unitRows are then not used.
    int denseSide = 0;
    double localWarp = 0.0;         // largest smooth local displacement over the affine, online pixels, per axis
};

}  // namespace board
