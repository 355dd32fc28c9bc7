#include "tools/board/Motif.h"

#include <cmath>

namespace board {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Control points sit this far from a corner or junction, along the outline.
constexpr double kKeyInset = 2.0;

cv::Point2d unitVector(cv::Point2d v) { return v / std::hypot(v.x, v.y); }
cv::Point2d turnLeft(cv::Point2d v) { return cv::Point2d(v.y, -v.x); }

// Makes an outline run with the conductor on its left: outer borders
// negative, holes positive signed area.
Outline oriented(const Outline& o, bool hole) {
    const bool negative = o.signedArea() < 0;
    return negative == !hole ? o : o.reversed();
}

Outline circle(cv::Point2d c, double r, double startAngle) {
    Outline o;
    o.moveTo(c + r * cv::Point2d(std::cos(startAngle), std::sin(startAngle)));
    o.arc(c, -2 * kPi);
    return o;
}

// A regular polygon whose outline starts in the middle of its first edge.
Outline polygon(cv::Point2d c, double circumradius, int sides, double rotation) {
    std::vector<cv::Point2d> v;
    for (int i = 0; i < sides; ++i) {
        const double angle = rotation - 2 * kPi * i / sides;
        v.push_back(c + circumradius * cv::Point2d(std::cos(angle), std::sin(angle)));
    }
    Outline o;
    o.moveTo((v[0] + v[1]) * 0.5);
    for (int i = 1; i <= sides; ++i) o.lineTo(v[i % sides]);
    o.close();
    return o;
}

Outline square(cv::Point2d c, double halfSide, double rotation) {
    return polygon(c, halfSide * std::sqrt(2.0), 4, rotation + kPi / 4);
}

// Keys kKeyInset after the start and before the end of every straight piece
// between arc lengths: used for the sides of plane outlines.
MotifFeature circleFeature(int type, cv::Point2d center, double radius, std::vector<std::pair<int, int>> ctrl) {
    MotifFeature f;
    f.type = type;
    f.subtype = feature::kCircleSubtype;
    f.center = center;
    f.radius = radius;
    f.ctrl = std::move(ctrl);
    return f;
}

MotifFeature connection(int contour, int k0, int k1) {
    MotifFeature f;
    f.type = feature::kConnectionType;
    f.subtype = feature::kConnectionSubtype;
    f.ctrl = {{contour, k0}, {contour, k1}};
    return f;
}

MotifFeature doubleLine(int contour, int k0, int k1, int k2, int k3, double width) {
    MotifFeature f;
    f.type = feature::kLineType;
    f.subtype = feature::kLineSubtype;
    f.ctrl = {{contour, k0}, {contour, k1}, {contour, k2}, {contour, k3}};
    f.nominalWidth = width;
    f.line = true;
    return f;
}

// Keys kKeyInset after the start and before the end of every piece.
void keysPerPiece(MotifContour& c, double inset) {
    for (size_t i = 0; i < c.outline.pieceCount(); ++i) {
        c.keys.push_back(c.outline.pieceStart(i) + inset);
        c.keys.push_back(c.outline.pieceEnd(i) - inset);
    }
}

// Two pads joined by a trace: edge, pad arc, edge, pad arc. Every piece is a
// feature between its two keys (the edges together one double-edge line) and
// every junction a connection.
Motif dogBone(const MotifParams& p) {
    const cv::Point2d u = unitVector(p.b - p.a);
    const cv::Point2d n = turnLeft(u);
    const double h = p.width / 2;
    const double sa = std::sqrt(p.ra * p.ra - h * h);
    const double sb = std::sqrt(p.rb * p.rb - h * h);
    const double halfA = std::asin(h / p.ra), halfB = std::asin(h / p.rb);

    Outline o;
    o.moveTo(p.a + u * sa + n * h);
    o.lineTo(p.b - u * sb + n * h);
    o.arc(p.b, 2 * kPi - 2 * halfB);
    o.lineTo(p.a + u * sa - n * h);
    o.arc(p.a, 2 * kPi - 2 * halfA);
    o.close();
    MotifContour c;
    c.outline = oriented(o, false);
    keysPerPiece(c, kKeyInset);

    Motif m;
    m.params = p;
    m.contours.push_back(c);
    std::vector<int> edges;
    const int pieces = static_cast<int>(c.outline.pieceCount());
    for (int i = 0; i < pieces; ++i) {
        if (c.outline.pieceIsArc(i)) {
            m.features.push_back(circleFeature(feature::kJoinedPadType, c.outline.pieceCenter(i),
                                               c.outline.pieceRadius(i), {{0, 2 * i}, {0, 2 * i + 1}}));
        } else {
            edges.push_back(i);
        }
        m.features.push_back(connection(0, 2 * i + 1, (2 * i + 2) % (2 * pieces)));
    }
    m.features.push_back(doubleLine(0, 2 * edges[0], 2 * edges[0] + 1, 2 * edges[1], 2 * edges[1] + 1, p.width));
    return m;
}

// A straight trace with square or round ends: first edge, cap, second edge, cap.
Motif line(const MotifParams& p) {
    const cv::Point2d u = unitVector(p.b - p.a);
    const cv::Point2d n = turnLeft(u);
    const double h = p.width / 2;
    Outline o;
    o.moveTo(p.a + n * h);
    o.lineTo(p.b + n * h);
    if (p.roundEnds) {
        o.arc(p.b, kPi);
    } else {
        o.lineTo(p.b - n * h);
    }
    o.lineTo(p.a - n * h);
    if (p.roundEnds) {
        o.arc(p.a, kPi);
    } else {
        o.lineTo(p.a + n * h);
    }
    o.close();
    MotifContour c;
    c.outline = oriented(o, false);
    const Outline& w = c.outline;
    // The two long edges are the pieces as long as the line.
    const double len = std::hypot(p.b.x - p.a.x, p.b.y - p.a.y);
    for (size_t i = 0; i < w.pieceCount(); ++i) {
        if (std::fabs((w.pieceEnd(i) - w.pieceStart(i)) - len) < 1e-6) {
            c.keys.push_back(w.pieceStart(i) + kKeyInset);
            c.keys.push_back(w.pieceEnd(i) - kKeyInset);
        }
    }
    Motif m;
    m.params = p;
    m.contours.push_back(c);
    m.features.push_back(doubleLine(0, 0, 1, 2, 3, p.width));
    m.features.push_back(connection(0, 1, 2));
    m.features.push_back(connection(0, 3, 0));
    return m;
}

Motif singlePad(const MotifParams& p, Outline o, int type, int subtype) {
    MotifContour c;
    c.outline = oriented(o, false);
    c.keys.push_back(0.0);
    Motif m;
    m.params = p;
    m.contours.push_back(c);
    MotifFeature f;
    f.type = type;
    f.subtype = subtype;
    f.ctrl = {{0, 0}};
    if (p.kind == MotifKind::RoundPad) {
        f.center = p.a;
        f.radius = p.ra;
    }
    m.features.push_back(f);
    return m;
}

// A rectangular copper plane with clearances. Each side of the border is a
// single-edge line between corner connections; each clearance is a polygon
// feature with one control point.
Motif plane(const MotifParams& p) {
    const cv::Point2d h(p.size.width / 2, p.size.height / 2);
    Outline o;
    o.moveTo(cv::Point2d(p.a.x - h.x, p.a.y - h.y));
    o.lineTo(cv::Point2d(p.a.x - h.x, p.a.y + h.y));
    o.lineTo(cv::Point2d(p.a.x + h.x, p.a.y + h.y));
    o.lineTo(cv::Point2d(p.a.x + h.x, p.a.y - h.y));
    o.close();
    Motif m;
    m.params = p;
    MotifContour border;
    border.outline = oriented(o, false);
    keysPerPiece(border, kKeyInset * 3);
    m.contours.push_back(border);
    const int sides = static_cast<int>(border.keys.size() / 2);
    for (int i = 0; i < sides; ++i) {
        MotifFeature f;
        f.type = feature::kLineType;
        f.subtype = feature::kLineSubtype;
        f.ctrl = {{0, 2 * i}, {0, 2 * i + 1}};
        f.nominalWidth = std::min(p.size.width, p.size.height);
        f.line = true;
        m.features.push_back(f);
        m.features.push_back(connection(0, 2 * i + 1, (2 * i + 2) % (2 * sides)));
    }
    for (const Clearance& cl : p.clearances) {
        MotifContour hole;
        hole.hole = true;
        hole.outline = oriented(cl.round ? circle(cl.center, cl.size, 0.0) : square(cl.center, cl.size, 0.0), true);
        hole.keys.push_back(0.0);
        m.contours.push_back(hole);
        MotifFeature f;
        f.type = feature::kPlaneType;
        f.subtype = cl.round ? feature::kPolygonSubtype : feature::kSquareSubtype;
        f.ctrl = {{static_cast<int>(m.contours.size()) - 1, 0}};
        m.features.push_back(f);
    }
    return m;
}

// A registration or fiducial mark: a disc, or a ring around a round hole.
// No features: the learning takes its marks from the targets, not the windows.
Motif ring(const MotifParams& p) {
    Motif m;
    m.params = p;
    MotifContour outer;
    outer.outline = oriented(circle(p.a, p.ra, 0.0), false);
    m.contours.push_back(outer);
    if (p.rb > 0) {
        MotifContour hole;
        hole.hole = true;
        hole.outline = oriented(circle(p.a, p.rb, 0.0), true);
        m.contours.push_back(hole);
    }
    return m;
}

}  // namespace

MotifParams MotifParams::translated(cv::Point2d d) const {
    MotifParams out = *this;
    out.a += d;
    out.b += d;
    for (Clearance& c : out.clearances) c.center += d;
    return out;
}

Motif buildMotif(const MotifParams& p) {
    switch (p.kind) {
        case MotifKind::RoundPad:
            return singlePad(p, circle(p.a, p.ra, 0.0), feature::kPadType, feature::kCircleSubtype);
        case MotifKind::SquarePad:
            return singlePad(p, square(p.a, p.ra, p.rotation), feature::kPadType, feature::kSquareSubtype);
        case MotifKind::PolygonPad:
            return singlePad(p, polygon(p.a, p.ra, p.sides, p.rotation), feature::kPadType,
                             feature::kPolygonSubtype);
        case MotifKind::DogBone:
            return dogBone(p);
        case MotifKind::Line:
            return line(p);
        case MotifKind::Plane:
            return plane(p);
        case MotifKind::Ring:
            return ring(p);
    }
    return Motif();
}

std::vector<MotifContour> motifOutlines(const MotifParams& params) { return buildMotif(params).contours; }

}  // namespace board
