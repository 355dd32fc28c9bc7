/*
 * Lays out a square board of 128-pixel windows, giving each a fiducial, a registration ring or
 * copper from a randomly picked recipe. Recipes work in window coordinates, 0 to 128, and only
 * append parameters; layoutDenseBoard shifts these to the window's place and has buildMotif turn
 * them into outlines and features. A single Random, seeded from the options, runs through the
 * recipes in row order, so one more or one fewer draw anywhere changes what follows it.
 */
#include "tools/board/BoardModel.h"
#include "tools/board/Random.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace board {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWindow = 128;
constexpr int kMinWindows = 4;     // a side
constexpr int kMarksPerSide = 8;   // registration rings a side, at most
constexpr double kInset = 8.0;     // motifs keep this far from their window's edges
constexpr double kMinWidth = 4.0;  // narrowest trace

MotifParams pad(MotifKind kind, cv::Point2d c, double r, Random& rng) {
    MotifParams p;
    p.kind = kind;
    p.a = c;
    p.ra = r;
    if (kind == MotifKind::PolygonPad) {
        p.sides = rng.chance(0.5) ? 6 : 8;
        // Half a vertex step: 30 degrees for six sides, 22.5 for eight. Only polygon pads draw
        // from rng here, so the pad kind decides how far the sequence moves on.
        p.rotation = rng.chance(0.5) ? 0.0 : kPi / p.sides;
    }
    return p;
}

MotifParams trace(MotifKind kind, cv::Point2d a, cv::Point2d b, double width, double ra, double rb, bool roundEnds) {
    MotifParams p;
    p.kind = kind;
    p.a = a;
    p.b = b;
    p.width = width;
    p.ra = ra;
    p.rb = rb;
    p.roundEnds = roundEnds;
    return p;
}

// hi must not be below kMinWidth. The limits the recipes pass all come to 7: the tightest, for a
// dog-bone pad of radius 5, is 2 * (5 - 1.5).
double traceWidth(Random& rng, double hi) { return rng.uniform(kMinWidth, hi); }

// Two rows of small pads along the top and bottom edges, with a bundle of
// traces routed across between them.
void padRowsAndTraces(Random& rng, std::vector<MotifParams>& out) {
    const int n = rng.integer(4, 6);
    const double pitch = (kWindow - 2 * kInset) / n;
    // The pitch term keeps 6 pixels between neighbours: six pads have a pitch of 18.67 and a
    // radius of at most 6.33.
    const double r = rng.uniform(4.5, std::min(7.0, pitch / 2 - 3));
    const MotifKind kind = rng.chance(0.5) ? MotifKind::RoundPad : MotifKind::SquarePad;
    for (int row = 0; row < 2; ++row) {
        const double y = row == 0 ? kInset + 7 : kWindow - kInset - 7;
        for (int i = 0; i < n; ++i) out.push_back(pad(kind, {kInset + pitch * (i + 0.5), y}, r, rng));
    }
    const int traces = rng.integer(3, 5);
    const double top = kInset + 22, bottom = kWindow - kInset - 22;
    // Needs two traces or more, or this divides by zero. The span is 98 - 30 = 68, so five traces
    // lie 17 apart.
    const double step = (bottom - top) / (traces - 1);
    for (int i = 0; i < traces; ++i) {
        const double y = top + step * i;
        const double w = traceWidth(rng, std::min(7.0, step - 6));
        out.push_back(trace(MotifKind::Line, {kInset + 4, y}, {kWindow - kInset - 4, y}, w, 0, 0, rng.chance(0.5)));
    }
}

// A regular array of small pads.
void padArray(Random& rng, std::vector<MotifParams>& out) {
    const int n = rng.integer(3, 4);
    const double pitch = (kWindow - 2 * kInset) / n;
    const MotifKind kinds[] = {MotifKind::RoundPad, MotifKind::SquarePad, MotifKind::PolygonPad};
    const MotifKind kind = kinds[rng.integer(0, 2)];
    // Leaves at least 10 pixels between pads: for n = 4 the pitch is 28 and r at most 9.
    const double r = rng.uniform(5.0, pitch / 2 - 5);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out.push_back(pad(kind, {kInset + pitch * (x + 0.5), kInset + pitch * (y + 0.5)}, r, rng));
}

// Parallel dog-bones: pad, trace, pad.
void dogBones(Random& rng, std::vector<MotifParams>& out) {
    const int n = rng.integer(3, 4);
    const double pitch = (kWindow - 2 * kInset) / n;
    const bool vertical = rng.chance(0.5);
    for (int i = 0; i < n; ++i) {
        const double ra = rng.uniform(5.0, std::min(9.0, pitch / 2 - 3)), rb = rng.uniform(5.0, std::min(9.0, pitch / 2 - 3));
        // Half the width must stay below both radii, since the dog-bone outline takes sqrt(r * r -
        // h * h) and asin(h / r) from them.
        const double w = traceWidth(rng, std::min(7.0, 2 * (std::min(ra, rb) - 1.5)));
        const double c = kInset + pitch * (i + 0.5);
        const cv::Point2d a(kInset + ra, c), b(kWindow - kInset - rb, c);
        if (vertical) {
            out.push_back(trace(MotifKind::DogBone, {a.y, a.x}, {b.y, b.x}, w, ra, rb, false));
        } else {
            out.push_back(trace(MotifKind::DogBone, a, b, w, ra, rb, false));
        }
    }
}

// Fine parallel lines, the narrowest of the board.
void fineLines(Random& rng, std::vector<MotifParams>& out) {
    const bool vertical = rng.chance(0.5);
    double at = kInset + 2;
    while (true) {
        const double w = traceWidth(rng, 7.0);
        // at is the near edge of the next line, not its middle. The loop ends at the first width
        // that would pass 118, and that draw is used up all the same.
        if (at + w > kWindow - kInset - 2) break;
        const double c = at + w / 2;
        const cv::Point2d a(c, kInset + 4), b(c, kWindow - kInset - 4);
        const bool round = rng.chance(0.5);
        if (vertical) {
            out.push_back(trace(MotifKind::Line, a, b, w, 0, 0, round));
        } else {
            out.push_back(trace(MotifKind::Line, {a.y, a.x}, {b.y, b.x}, w, 0, 0, round));
        }
        at += w + rng.uniform(5.0, 9.0);
    }
}

// Four larger pads, one square large enough for a long protrusion.
void largePads(Random& rng, std::vector<MotifParams>& out) {
    const cv::Point2d centres[] = {{34, 34}, {94, 34}, {34, 94}, {94, 94}};
    const int first = rng.integer(0, 3);
    for (int i = 0; i < 4; ++i) {
        // Rotating by first gives each corner a different role: first = 2 yields polygon, small
        // round, large round, square. Centres are 60 apart, so the two widest, 24 and 23, still
        // leave 13 between them.
        switch ((first + i) % 4) {
            case 0: out.push_back(pad(MotifKind::RoundPad, centres[i], rng.uniform(10, 20), rng)); break;
            case 1: out.push_back(pad(MotifKind::SquarePad, centres[i], rng.uniform(21, 23), rng)); break;
            case 2: out.push_back(pad(MotifKind::PolygonPad, centres[i], rng.uniform(16, 24), rng)); break;
            default: out.push_back(pad(MotifKind::RoundPad, centres[i], rng.uniform(8, 16), rng)); break;
        }
    }
}

// A small plane with one or two clearances.
void smallPlane(Random& rng, std::vector<MotifParams>& out) {
    MotifParams p;
    p.kind = MotifKind::Plane;
    p.a = cv::Point2d(kWindow / 2.0, kWindow / 2.0);
    p.size = cv::Size2d(rng.uniform(80, 100), rng.uniform(80, 100));
    const int holes = rng.integer(1, 2);
    for (int i = 0; i < holes; ++i) {
        Clearance c;
        c.round = rng.chance(0.5);
        // Offsets keep the holes inside the smallest plane: it spans 24 to 104, and a hole of size
        // 10 at x = 44 spans 34 to 54.
        c.center = p.a + cv::Point2d(i == 0 ? -20 : 20, i == 0 ? -15 : 15);
        c.size = rng.uniform(6, 10);
        p.clearances.push_back(c);
    }
    out.push_back(p);
}

// Of the ten values, three give pad rows, two each the array and the dog-bones, and one each fine
// lines, large pads and the plane.
std::vector<MotifParams> recipe(Random& rng) {
    std::vector<MotifParams> out;
    // Mostly the dense recipes; the larger pads and planes now and then.
    const int which = rng.integer(0, 9);
    if (which < 3) {
        padRowsAndTraces(rng, out);
    } else if (which < 5) {
        padArray(rng, out);
    } else if (which < 7) {
        dogBones(rng, out);
    } else if (which < 8) {
        fineLines(rng, out);
    } else if (which < 9) {
        largePads(rng, out);
    } else {
        smallPlane(rng, out);
    }
    return out;
}

MotifParams mark(cv::Point2d c, double outer, double hole) {
    MotifParams p;
    p.kind = MotifKind::Ring;
    p.a = c;
    p.ra = outer;
    p.rb = hole;
    return p;
}

// Rounds to whole windows, so the board may differ from the side asked for: 1000 gives 8 windows,
// or 1024 pixels.
int windowsFor(int side) { return std::max(kMinWindows, static_cast<int>(std::lround(side / double(kWindow)))); }

}  // namespace

BoardModel layoutDenseBoard(const BoardOptions& options) {
    BoardModel m;
    m.options = options;
    m.dense = true;
    Random rng(options.seed);
    const int n = windowsFor(options.denseSide);
    m.size = cv::Size(n * kWindow, n * kWindow);
    m.frameWidth = 0.0;
    m.units.emplace_back(0, 0, m.size.width, m.size.height);
    m.registrationTemplate = 64;
    m.registrationRing = 14.0;
    m.registrationHole = 8.0;
    m.fiducialTemplate = 64;
    m.cornerTemplate = 160;

    // Fiducial windows: the corners, and the middle of the long edges on a
    // wide board, as on the sparse boards.
    std::vector<std::pair<int, int>> cells = {{0, 0}, {n - 1, 0}, {n - 1, n - 1}, {0, n - 1}};
    if (m.size.width > 1400) {
        cells.emplace_back(n / 2, 0);
        cells.emplace_back(n / 2, n - 1);
    }
    std::set<std::pair<int, int>> fiducialCells;
    for (const auto& cell : cells) {
        if (!fiducialCells.insert(cell).second) continue;
        const cv::Point2d c(cell.first * kWindow + kWindow / 2.0, cell.second * kWindow + kWindow / 2.0);
        // A middle fiducial counts as right only if past the centre: with n = 12 it lies at 832 of
        // 1536 and does, with n = 11 at 704 of 1408 and does not.
        m.fiducials.push_back({c, 22.0, c.x > m.size.width / 2.0});
    }
    auto isFiducial = [&](int x, int y) { return fiducialCells.count({x, y}) > 0; };

    // Registration rings on a lattice from the first window to the last, a
    // side, so that they span the board and little is extrapolated; each is
    // alone in its window, so that its template holds one whole ring with
    // laminate all round. Fiducial windows keep their fiducial.
    const int marks = std::max(3, std::min(kMarksPerSide, n / 2));
    std::set<int> lattice;
    // Both end windows are always included. For n = 8 there are 4 marks, and k * 7 / 3 rounds to
    // 0, 2, 5 and 7.
    for (int k = 0; k < marks; ++k) lattice.insert(static_cast<int>(std::lround(k * (n - 1) / double(marks - 1))));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            WindowModel w;
            w.unit = 0;
            w.rect = cv::Rect(x * kWindow, y * kWindow, kWindow, kWindow);
            const cv::Point2d tl(w.rect.x, w.rect.y), centre = tl + cv::Point2d(kWindow / 2.0, kWindow / 2.0);
            if (isFiducial(x, y)) {
                const double r = 22.0;
                // A ring from 14.08 to 22 round a disc of 7.92. The outer radius repeats the 22.0
                // stored in m.fiducials and must change with it.
                w.motifs.push_back(buildMotif(mark(centre, r, r * 0.64)));
                w.motifs.push_back(buildMotif(mark(centre, r * 0.36, 0.0)));
            } else if (lattice.count(x) && lattice.count(y)) {
                w.motifs.push_back(buildMotif(mark(centre, m.registrationRing, m.registrationHole)));
                m.registrationCenters.push_back(centre);
            } else {
                for (const MotifParams& p : recipe(rng)) w.motifs.push_back(buildMotif(p.translated(tl)));
            }
            m.windows.push_back(w);
        }
    }
    return m;
}

}  // namespace board
