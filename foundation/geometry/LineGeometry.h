#pragma once

#include "foundation/geometry/Line.h"
#include "foundation/geometry/OptionalLine.h"

#include <opencv2/core.hpp>

#include <vector>

// Free functions that build, intersect and measure lines. All are pure
// functions of their arguments. Image coordinates: x to the right, y down;
// angles in degrees from +x towards +y. Near-zero tests use the double 1e-5.

// Float length sqrt(x*x + y*y); 0 when the sum is negative or not a number.
float pointNorm(const cv::Point2f& v);

// The line of a cv::fitLine result (vx, vy, x0, y0): normal (vy, -vx) through (x0, y0).
Line lineFromVec4d(const cv::Vec4d& v);

// cv::fitLine over the points; invalid for fewer than two elements.
OptionalLine fitLine2D(cv::InputArray points, int distType, double param, double reps, double aeps);

// The line through two integer points, running along p - q.
OptionalLine lineFromIntPoints(const cv::Point& p, const cv::Point& q);

// The line through two points, running along q - p. Equal points give a
// zero line that is still marked valid.
OptionalLine lineThroughPoints(const cv::Point2f& p, const cv::Point2f& q);

// The line through p running along dir, with unit norm (up to rounding).
// A zero direction gives a line of NaN coefficients that is still marked valid.
OptionalLine lineThroughPointDir(const cv::Point2f& p, const cv::Point2f& dir);

// The line through p perpendicular to line; false (out untouched) when line is invalid.
bool perpendicularLine(const OptionalLine& line, const cv::Point2d& p, OptionalLine& out);

// The line of direction angle (degrees) through the mean of the points;
// invalid for an empty list. Angles within one degree of a multiple of 45
// (up to 360) give the exact axis or diagonal line.
OptionalLine fitLineAtAngle(const std::vector<cv::Point2f>& points, float angle);

// Crossing point of two lines; false (corner untouched) when either is
// invalid or they are parallel within 1e-5.
bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2d& corner);
bool intersectLines(const OptionalLine& l1, const OptionalLine& l2, cv::Point2f& corner);

// Raw-coefficient tests; false when either line is invalid.
bool isParallel(const OptionalLine& l1, const OptionalLine& l2, double eps);
bool isPerpendicular(const OptionalLine& l1, const OptionalLine& l2, double eps);

// Distance of p to the line, positive on the side the normal (a, b) points to.
float signedDistance(const cv::Point2f& p, const OptionalLine& l);

// Distance between two parallel lines.
float lineDistance(const OptionalLine& l1, const OptionalLine& l2);

// Distance from p to the segment ab; foot receives the nearest point. A foot
// up to 0.001 beyond an end point still counts as inside the segment.
float pointSegmentDistance(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& p,
                           cv::Point2f& foot);

// Where the segment ab meets line; false when both ends lie on the same side.
bool intersectSegmentLine(const OptionalLine& line, const cv::Point2f& a, const cv::Point2f& b,
                          cv::Point2f& out);

// True when the turn a -> b -> c has a cross product of at most tol in size.
bool isCollinear(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c, float tol);
