#pragma once

// The codes the learn data and the result records carry as plain ints: the
// type and subtype of a reference feature (LearnFeature, FeatureDefects) and
// the defect code of a defect record (DefectBase::type). The values are part
// of the learn data and of the stored results; they never change.

// Reference feature types and subtypes; a detector takes a feature by both.
namespace feature {
constexpr int kPadType = 40;          // a pad on its own: round, square or polygonal
constexpr int kConnectionType = 80;   // a connection between two contours
constexpr int kLineType = 120;        // a straight conductor line
constexpr int kJoinedPadType = 160;   // a pad joined to other copper: its stretch of the larger outline
constexpr int kPlaneType = 200;       // a feature of a copper plane, such as a clearance

constexpr int kConnectionSubtype = 0;
constexpr int kSquareSubtype = 4;     // polygonal with square corners
constexpr int kPolygonSubtype = 8;    // polygonal
constexpr int kLineSubtype = 12;      // a line measured on its edges
constexpr int kCircleSubtype = 16;    // round: measured against a fitted circle
constexpr int kArcSubtypeA = 24;      // arcs of the inspection side: the window
constexpr int kArcSubtypeB = 28;      // view draws only their online contours
}  // namespace feature

// Defect codes. The learning library produces the line, pad and polygon
// codes; 10 and 15 come from the inspection side and are only drawn, as are
// the inspection side's window defect codes (1 to 5, 34, 35, 42), which mean
// nothing to the learning library.
namespace defect {
constexpr int kNone = 0;                    // no defect (yet)
constexpr int kLineTooWide = 6;             // double-edge stretch wider than allowed
constexpr int kLineTooNarrow = 7;           // double-edge stretch narrower than allowed
constexpr int kLineProtrusion = 8;          // protrusion run on a line edge
constexpr int kLineNick = 9;                // nick run on a line edge
constexpr int kPadContours = 10;            // inspection side: drawn by its contours
constexpr int kPadTooLarge = 11;            // fitted radius above the allowed size
constexpr int kPadTooSmall = 12;            // fitted radius below the allowed size
constexpr int kPadProtrusion = 13;          // outward run of a pad contour
constexpr int kPadNick = 14;                // inward run of a pad contour
constexpr int kPlacedPoints = 15;           // inspection side: drawn by its points
constexpr int kPolygonNick = 16;            // nick segment of a polygon contour
constexpr int kPolygonProtrusion = 17;      // protrusion segment of a polygon contour
constexpr int kPolygonLongProtrusion = 18;  // long protrusion deeper than the limit
}  // namespace defect
