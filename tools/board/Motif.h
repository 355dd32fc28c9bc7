#pragma once

#include "pipeline/records/FeatureCodes.h"
#include "tools/board/Outline.h"

#include <opencv2/core.hpp>

#include <vector>

namespace board {

enum class MotifKind { RoundPad, SquarePad, PolygonPad, DogBone, Line, Plane, Ring };

// A clearance in a copper plane: round (radius) or square (half side).
struct Clearance {
    cv::Point2d center;
    double size = 0.0;
    bool round = true;
};

// The drawing parameters of one piece of copper, in reference pixels.
struct MotifParams {
    MotifKind kind = MotifKind::RoundPad;
    cv::Point2d a;           // pad centre; first end of a line or dog-bone; plane centre
    cv::Point2d b;           // second end of a line or dog-bone
    double ra = 0.0;         // radius (round, ring), half side (square), circumradius (polygon), first pad
    double rb = 0.0;         // second pad of a dog-bone; hole of a ring (0: a plain disc)
    double width = 0.0;      // trace width
    double rotation = 0.0;   // square and polygon pads, radians
    int sides = 0;           // polygon pads
    bool roundEnds = false;  // line caps
    cv::Size2d size;         // plane
    std::vector<Clearance> clearances;  // plane

    MotifParams translated(cv::Point2d d) const;
};

// One closed outline of a motif with its key positions (arc lengths,
// ascending) and the conductor piece it bounds (outer border and its holes
// share one).
struct MotifContour {
    Outline outline;
    bool hole = false;
    std::vector<double> keys;
};

// A reference feature: its type and subtype as the learn data gives them
// (feature::) and its control points as (contour, key) pairs of the motif.
struct MotifFeature {
    int type = 0;
    int subtype = 0;
    std::vector<std::pair<int, int>> ctrl;
    cv::Point2d center;        // circle features
    double radius = 0.0;       // circle features
    double nominalWidth = 0.0; // line features
    bool line = false;         // the control points' positions are its line points
};

// A motif's outlines and features, built from its parameters.
struct Motif {
    MotifParams params;
    std::vector<MotifContour> contours;
    std::vector<MotifFeature> features;
};

Motif buildMotif(const MotifParams& params);

// The copper outlines alone (no keys), for drawing; outer borders first,
// each followed by its holes.
std::vector<MotifContour> motifOutlines(const MotifParams& params);

}  // namespace board
