/*
 * Builds a contour from straight and circular pieces and answers queries about it by arc length.
 * The building calls append behind current_, so their order sets the direction of travel, and
 * add() keeps length_ equal to the sum of the stored lengths. Queries by s let pieceAt pick the
 * piece, then pointOn or tangentOn work on the offset within it. reversed and transformed replay
 * the pieces into a new Outline.
 */
#include "tools/board/Outline.h"

#include <algorithm>
#include <cmath>

namespace board {

namespace {

cv::Point2d unitVector(cv::Point2d v) {
    const double n = std::hypot(v.x, v.y);
    return n > 0 ? v / n : cv::Point2d(0, 0);
}

}  // namespace

void Outline::moveTo(cv::Point2d start) {
    pieces_.clear();
    length_ = 0.0;
    start_ = current_ = start;
}

void Outline::add(Piece piece) {
    // Degenerate pieces are dropped and current_ stays put, so stored lengths are positive and
    // pointOn can divide by them.
    if (piece.length <= 1e-12) return;
    piece.start = length_;
    length_ += piece.length;
    current_ = piece.b;
    pieces_.push_back(piece);
}

void Outline::lineTo(cv::Point2d to) {
    Piece p;
    p.a = current_;
    p.b = to;
    p.length = std::hypot(to.x - current_.x, to.y - current_.y);
    add(p);
}

void Outline::arc(cv::Point2d center, double sweep) {
    Piece p;
    p.isArc = true;
    p.a = current_;
    p.center = center;
    p.radius = std::hypot(current_.x - center.x, current_.y - center.y);
    p.angle0 = std::atan2(current_.y - center.y, current_.x - center.x);
    p.sweep = sweep;
    // From (10, 0) about (0, 0) with a sweep of pi/2: radius 10, angle0 0, end (0, 10), length
    // about 15.7.
    p.b = center + p.radius * cv::Point2d(std::cos(p.angle0 + sweep), std::sin(p.angle0 + sweep));
    p.length = p.radius * std::fabs(sweep);
    add(p);
}

void Outline::close() {
    if (std::hypot(current_.x - start_.x, current_.y - start_.y) > 1e-9) lineTo(start_);
}

// Wraps s into the outline and turns it into an offset within the returned piece. With starts 0,
// 10 and 30 and a total of 40, s = -5 becomes 35, the third piece at offset 5; s = 10 belongs to
// the second piece. At least one piece must exist.
const Outline::Piece& Outline::pieceAt(double& s) const {
    s = std::fmod(s, length_);
    if (s < 0) s += length_;
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), s,
                               [](double v, const Piece& p) { return v < p.start; });
    const Piece& p = *(it == pieces_.begin() ? it : it - 1);
    s -= p.start;
    return p;
}

cv::Point2d Outline::pointOn(const Piece& p, double s) {
    if (!p.isArc) return p.a + (p.b - p.a) * (s / p.length);
    const double angle = p.angle0 + p.sweep * (s / p.length);
    return p.center + p.radius * cv::Point2d(std::cos(angle), std::sin(angle));
}

cv::Point2d Outline::tangentOn(const Piece& p, double s) {
    if (!p.isArc) return unitVector(p.b - p.a);
    const double angle = p.angle0 + p.sweep * (s / p.length);
    // (-sin, cos) points towards growing angles, so a negative sweep flips it.
    const double turn = p.sweep > 0 ? 1.0 : -1.0;
    return turn * cv::Point2d(-std::sin(angle), std::cos(angle));
}

cv::Point2d Outline::pointAt(double s) const {
    const Piece& p = pieceAt(s);
    return pointOn(p, s);
}

cv::Point2d Outline::tangentAt(double s) const {
    const Piece& p = pieceAt(s);
    return tangentOn(p, s);
}

cv::Point2d Outline::conductorNormalAt(double s) const {
    // Left of the direction of travel with y pointing down.
    const cv::Point2d t = tangentAt(s);
    return cv::Point2d(t.y, -t.x);
}

std::vector<cv::Point2d> Outline::dense(double step) const {
    std::vector<cv::Point2d> out;
    for (const Piece& p : pieces_) {
        // A straight piece gives only its start, however long; its end comes as the next piece's
        // start.
        const int n = p.isArc ? std::max(1, static_cast<int>(std::ceil(p.length / step))) : 1;
        for (int i = 0; i < n; ++i) out.push_back(pointOn(p, p.length * i / n));
    }
    return out;
}

double Outline::signedArea() const {
    const std::vector<cv::Point2d> pts = dense(0.5);
    double area = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const cv::Point2d& a = pts[i];
        const cv::Point2d& b = pts[(i + 1) % pts.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return area / 2.0;
}

Outline Outline::reversed() const {
    Outline out;
    out.moveTo(start_);
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        if (it->isArc) {
            // The replay begins at start_, where a closed outline ends, so the current point here
            // is this arc's end.
            out.arc(it->center, -it->sweep);
        } else {
            out.lineTo(it->a);
        }
    }
    return out;
}

Outline Outline::transformed(const cv::Matx23d& m) const {
    auto map = [&m](cv::Point2d p) {
        return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
    };
    // Only similarity transforms keep arcs circular; the board uses only those.
    const double det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    Outline out;
    out.moveTo(map(start_));
    for (const Piece& p : pieces_) {
        if (p.isArc) {
            // A mirroring transform reverses the sense of rotation; arc() derives the new radius
            // from the mapped points.
            out.arc(map(p.center), det < 0 ? -p.sweep : p.sweep);
        } else {
            out.lineTo(map(p.b));
        }
    }
    return out;
}

}  // namespace board
