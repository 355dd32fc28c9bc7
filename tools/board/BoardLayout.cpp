#include "tools/board/BoardModel.h"
#include "tools/board/Random.h"

#include <algorithm>
#include <cmath>

namespace board {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWindow = 256;
constexpr int kWindowGap = 32;
constexpr int kFrame = 24;
constexpr int kMargin = 72;      // between the frame and the units: room for the fiducials
constexpr int kUnitGap = 64;
constexpr double kInset = 20.0;  // motifs keep this far from their window's edges

MotifParams roundPad(cv::Point2d c, double r) {
    MotifParams p;
    p.kind = MotifKind::RoundPad;
    p.a = c;
    p.ra = r;
    return p;
}

MotifParams dogBone(cv::Point2d a, cv::Point2d b, double ra, double rb, double width) {
    MotifParams p;
    p.kind = MotifKind::DogBone;
    p.a = a;
    p.b = b;
    p.ra = ra;
    p.rb = rb;
    p.width = width;
    return p;
}

MotifParams line(cv::Point2d a, cv::Point2d b, double width, bool roundEnds) {
    MotifParams p;
    p.kind = MotifKind::Line;
    p.a = a;
    p.b = b;
    p.width = width;
    p.roundEnds = roundEnds;
    return p;
}

// Recipe 0: a horizontal dog-bone above a diagonal one.
void traces(Random& rng, std::vector<MotifParams>& out) {
    const double ra = rng.uniform(15, 28), rb = rng.uniform(15, 28);
    const double w = rng.uniform(8, std::min(16.0, 2 * (std::min(ra, rb) - 4)));
    out.push_back(dogBone({kInset + ra, 64}, {kWindow - kInset - rb, 64}, ra, rb, w));
    const double rc = rng.uniform(15, 26), rd = rng.uniform(15, 26);
    const double wd = rng.uniform(8, std::min(16.0, 2 * (std::min(rc, rd) - 4)));
    const cv::Point2d c(kInset + rc, kWindow - kInset - rc);
    const double d = 126 - rc - rd - 4;
    out.push_back(dogBone(c, c + cv::Point2d(d, -d), rc, rd, wd));
}

// Recipe 1: four isolated pads, one per quadrant; one square is large enough
// for a long protrusion.
void pads(Random& rng, std::vector<MotifParams>& out) {
    const cv::Point2d centers[] = {{74, 74}, {182, 74}, {74, 182}, {182, 182}};
    const int first = rng.integer(0, 3);
    for (int i = 0; i < 4; ++i) {
        MotifParams p;
        p.a = centers[i];
        switch ((first + i) % 4) {
            case 0:
                p = roundPad(centers[i], rng.uniform(15, 35));
                break;
            case 1:
                p.kind = MotifKind::SquarePad;
                p.ra = rng.uniform(24, 32);
                break;
            case 2:
                p.kind = MotifKind::PolygonPad;
                p.sides = rng.chance(0.5) ? 6 : 8;
                p.ra = rng.uniform(24, 40);
                p.rotation = rng.chance(0.5) ? 0.0 : kPi / p.sides;
                break;
            default:
                p = roundPad(centers[i], rng.uniform(15, 40));
                break;
        }
        out.push_back(p);
    }
}

// Recipe 2: a copper plane with two to four clearances.
void plane(Random& rng, std::vector<MotifParams>& out) {
    MotifParams p;
    p.kind = MotifKind::Plane;
    p.a = cv::Point2d(128, 128);
    p.size = cv::Size2d(rng.uniform(180, 210), rng.uniform(180, 210));
    const cv::Point2d offsets[] = {{-45, -45}, {45, -45}, {45, 45}, {-45, 45}};
    const int holes = rng.integer(2, 4);
    for (int i = 0; i < holes; ++i) {
        Clearance c;
        c.round = rng.chance(0.5);
        c.center = p.a + offsets[i];
        c.size = rng.uniform(12, 20);
        p.clearances.push_back(c);
    }
    out.push_back(p);
}

// Recipe 3: two vertical lines, a round pad and a diagonal line.
void lines(Random& rng, std::vector<MotifParams>& out) {
    const double w0 = rng.uniform(8, 20), w1 = rng.uniform(8, 20);
    out.push_back(line({50, kInset + 10}, {50, kWindow - kInset - 10}, w0, rng.chance(0.5)));
    out.push_back(line({100, kInset + 10}, {100, kWindow - kInset - 10}, w1, rng.chance(0.5)));
    out.push_back(roundPad({190, 66}, rng.uniform(15, 30)));
    const double w2 = rng.uniform(8, 20);
    out.push_back(line({140, 226}, {226, 140}, w2, true));
}

std::vector<MotifParams> recipe(int which, Random& rng) {
    std::vector<MotifParams> out;
    switch (which % 4) {
        case 0: traces(rng, out); break;
        case 1: pads(rng, out); break;
        case 2: plane(rng, out); break;
        default: lines(rng, out); break;
    }
    return out;
}

}  // namespace

BoardModel layoutBoard(const BoardOptions& options) {
    if (options.denseSide > 0) return layoutDenseBoard(options);
    BoardModel m;
    m.options = options;
    Random rng(options.seed);
    const int units = std::max(1, options.units);
    const int cols = std::max(1, options.unitColumns), rows = std::max(1, options.unitRows);
    const int pitch = kWindow + kWindowGap;
    const cv::Size unit(cols * pitch - kWindowGap, rows * pitch - kWindowGap);
    m.frameWidth = kFrame;
    m.size = cv::Size(2 * (kFrame + kMargin) + units * unit.width + (units - 1) * kUnitGap,
                      2 * (kFrame + kMargin) + unit.height);
    for (int u = 0; u < units; ++u) {
        m.units.emplace_back(kFrame + kMargin + u * (unit.width + kUnitGap), kFrame + kMargin, unit.width,
                             unit.height);
    }

    // One set of windows, repeated in every unit: the units are copies.
    const int start = rng.integer(0, 3);
    std::vector<std::vector<MotifParams>> cells;
    for (int i = 0; i < cols * rows; ++i) cells.push_back(recipe(start + i, rng));

    // Registration marks: a ring centred in the gap above every window (below
    // it in the last row, so the marks span the units top to bottom). Each
    // template then holds one whole symmetric feature with laminate all round
    // (motifs keep kInset from their window's edges, the template reaches 16
    // px into them), so the matcher's pull toward the conductor side of an
    // edge does not add up to a bias. A ring without a centre disc is not
    // mistaken for the align bullseyes, nor for the round pads nearby.
    m.registrationTemplate = 64;
    m.registrationRing = 14.0;
    m.registrationHole = 8.0;
    for (int u = 0; u < units; ++u) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                WindowModel w;
                w.unit = u;
                w.rect = cv::Rect(m.units[u].x + c * pitch, m.units[u].y + r * pitch, kWindow, kWindow);
                const cv::Point2d tl(w.rect.x, w.rect.y);
                for (const MotifParams& p : cells[r * cols + c]) w.motifs.push_back(buildMotif(p.translated(tl)));
                const int below = r == rows - 1 && rows > 1 ? kWindow + kWindowGap : 0;
                m.registrationCenters.emplace_back(w.rect.x + kWindow / 2, w.rect.y - kWindowGap / 2 + below);
                m.windows.push_back(w);
            }
        }
    }

    const double inner = kFrame + kMargin / 2.0;
    std::vector<cv::Point2d> spots = {{inner, inner},
                                      {m.size.width - inner, inner},
                                      {m.size.width - inner, m.size.height - inner},
                                      {inner, m.size.height - inner}};
    if (m.size.width > 1400) {
        spots.emplace_back(std::floor(m.size.width / 2.0), inner);
        spots.emplace_back(std::floor(m.size.width / 2.0), m.size.height - inner);
    }
    for (const cv::Point2d& s : spots) m.fiducials.push_back({s, 22.0, s.x > m.size.width / 2.0});
    m.fiducialTemplate = 64;
    m.cornerTemplate = 160;
    return m;
}

}  // namespace board
