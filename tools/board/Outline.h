#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace board {

// A closed outline made of straight segments and circular arcs, walked by
// arc length s from its start. Conductor outlines run with the conductor on
// their left (y pointing down), as the contour finder traces them: outer
// borders have a negative signed area, holes a positive one.
class Outline {
public:
    void lineTo(cv::Point2d to);
    // Arc about `center` from the current point's angle by `sweep` radians
    // (positive sweeps turn from +x towards +y); the arc starts at the
    // current point.
    void arc(cv::Point2d center, double sweep);
    void moveTo(cv::Point2d start);
    // Closes the outline with a segment back to its start (when needed).
    void close();

    double length() const { return length_; }
    cv::Point2d pointAt(double s) const;
    // Unit tangent at s (direction of travel).
    cv::Point2d tangentAt(double s) const;
    // Unit normal at s pointing to the conductor side.
    cv::Point2d conductorNormalAt(double s) const;

    // Arc length at the start of piece i (the point where piece i begins).
    double pieceStart(size_t i) const { return pieces_[i].start; }
    size_t pieceCount() const { return pieces_.size(); }
    // Arc length at the end of piece i.
    double pieceEnd(size_t i) const { return pieces_[i].start + pieces_[i].length; }
    bool pieceIsArc(size_t i) const { return pieces_[i].isArc; }
    cv::Point2d pieceCenter(size_t i) const { return pieces_[i].center; }
    double pieceRadius(size_t i) const { return pieces_[i].radius; }

    // Points along the outline at most `step` apart, every corner included;
    // the start is not repeated.
    std::vector<cv::Point2d> dense(double step) const;

    // Shoelace area of the dense outline (y down: negative for visually
    // counter-clockwise).
    double signedArea() const;

    // The same outline walked the other way round from the same start.
    Outline reversed() const;

    // The outline moved by an affine transform (lengths scale accordingly).
    Outline transformed(const cv::Matx23d& m) const;

private:
    struct Piece {
        bool isArc = false;
        cv::Point2d a, b;       // segment ends, or arc start and end
        cv::Point2d center;     // arcs
        double radius = 0.0;    // arcs
        double angle0 = 0.0;    // arcs: start angle
        double sweep = 0.0;     // arcs: signed sweep
        double start = 0.0;     // arc length at the piece's start
        double length = 0.0;
    };

    void add(Piece piece);
    const Piece& pieceAt(double& s) const;
    static cv::Point2d pointOn(const Piece& p, double s);
    static cv::Point2d tangentOn(const Piece& p, double s);

    std::vector<Piece> pieces_;
    cv::Point2d start_;
    cv::Point2d current_;
    double length_ = 0.0;
};

}  // namespace board
