#include "tools/board/PolygonRaster.h"

#include "foundation/base/ZAssert.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace board {

namespace {

// Rows accumulated at a time: the buffer of a board-sized fill stays small.
constexpr int kStrip = 32;

// Adds one piece of an edge that lies within one row of cells to that row's
// accumulation buffer (cell i is [i, i + 1); the buffer holds cells 0 .. width
// and one spare). Each cell gets the share of the row to its right of the
// piece, times the piece's signed height d, minus what its left neighbour
// got: the running sum along the row is then the covered share of each cell.
void addPiece(double* row, double xa, double xb, double d, int width) {
    double lo = std::min(xa, xb), hi = std::max(xa, xb);
    if (hi <= 0.0) {
        row[0] += d;  // left of the box: every cell lies to its right
        return;
    }
    if (lo >= width) return;  // right of the box: no cell lies to its right
    if (hi - lo < 1e-12) {
        const int i = static_cast<int>(std::floor(lo));
        row[i] += d * (i + 1 - lo);
        row[i + 1] += d * (lo - i);
        return;
    }
    const double perUnit = d / (hi - lo);
    if (lo < 0.0) {
        row[0] += perUnit * -lo;
        lo = 0.0;
    }
    hi = std::min(hi, static_cast<double>(width));
    int i = static_cast<int>(std::floor(lo));
    for (double x = lo; x < hi; ++i) {
        const double next = std::min(hi, i + 1.0);
        const double h = perUnit * (next - x);
        const double mid = 0.5 * (x + next);
        row[i] += h * (i + 1 - mid);
        row[i + 1] += h * (mid - i);
        x = next;
    }
}

// Adds the pieces of edge a -> b (cell coordinates of the box) in rows
// [first, last) of the strip whose top row is `top`.
void addEdge(cv::Point2d a, cv::Point2d b, int top, int first, int last, int width, int stride,
             std::vector<double>& acc) {
    double dir = 1.0;
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1.0;
    }
    const double dxdy = (b.x - a.x) / (b.y - a.y);
    const int y0 = std::max(first, static_cast<int>(std::floor(a.y)));
    const int y1 = std::min(last, static_cast<int>(std::ceil(b.y)));
    for (int y = y0; y < y1; ++y) {
        const double ya = std::max<double>(y, a.y), yb = std::min<double>(y + 1, b.y);
        if (yb <= ya) continue;
        const double xa = a.x + (ya - a.y) * dxdy, xb = a.x + (yb - a.y) * dxdy;
        addPiece(&acc[static_cast<size_t>(y - top) * stride], xa, xb, (yb - ya) * dir, width);
    }
}

}  // namespace

void PolygonRaster::paint(const std::vector<cv::Point2d>& polygon, uchar value, Mode mode, cv::Mat& canvas) {
    Z_Assert(canvas.type() == CV_8UC1);
    if (polygon.size() < 3 || canvas.empty()) return;
    double x0 = polygon[0].x, x1 = x0, y0 = polygon[0].y, y1 = y0;
    for (const cv::Point2d& p : polygon) {
        Z_Assert(std::isfinite(p.x) && std::isfinite(p.y));
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // Every pixel whose square meets the polygon's bounds, within the canvas.
    const double cols = canvas.cols, rows = canvas.rows;
    const int c0 = static_cast<int>(std::max(0.0, std::floor(x0 + 0.5)));
    const int c1 = static_cast<int>(std::min(cols - 1, std::floor(x1 + 0.5)));
    const int r0 = static_cast<int>(std::max(0.0, std::floor(y0 + 0.5)));
    const int r1 = static_cast<int>(std::min(rows - 1, std::floor(y1 + 0.5)));
    if (x1 + 0.5 < 0 || y1 + 0.5 < 0 || x0 - 0.5 > cols || y0 - 0.5 > rows || c1 < c0 || r1 < r0) return;
    const cv::Rect box(c0, r0, c1 - c0 + 1, r1 - r0 + 1);
    if (mode == Mode::Coverage) {
        paintCoverage(polygon, value, box, canvas);
    } else {
        paintCentres(polygon, value, box, canvas);
    }
}

void PolygonRaster::paintCoverage(const std::vector<cv::Point2d>& polygon, uchar value, cv::Rect box,
                                  cv::Mat& canvas) {
    // Cell coordinates: pixel (c0 + i, r0 + j) is the cell [i, i + 1) x [j, j + 1).
    const cv::Point2d origin(box.x - 0.5, box.y - 0.5);
    std::vector<cv::Point2d> pts;
    pts.reserve(polygon.size());
    for (const cv::Point2d& p : polygon) pts.push_back(p - origin);

    // The edges that reach each strip of rows.
    const int strips = (box.height + kStrip - 1) / kStrip;
    std::vector<std::vector<int>> reach(strips);
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d& a = pts[i];
        const cv::Point2d& b = pts[(i + 1) % n];
        if (a.y == b.y) continue;
        const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        if (hi <= 0 || lo >= box.height) continue;
        const int s0 = std::max(0, static_cast<int>(std::floor(lo)) / kStrip);
        const int s1 = std::min(strips - 1, static_cast<int>(std::ceil(hi) - 1) / kStrip);
        for (int s = s0; s <= s1; ++s) reach[s].push_back(static_cast<int>(i));
    }

    const int stride = box.width + 2;
    std::vector<double> acc(static_cast<size_t>(stride) * kStrip);
    for (int s = 0; s < strips; ++s) {
        if (reach[s].empty()) continue;
        const int top = s * kStrip, last = std::min(box.height, top + kStrip);
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int i : reach[s]) addEdge(pts[i], pts[(i + 1) % n], top, top, last, box.width, stride, acc);
        for (int y = top; y < last; ++y) {
            const double* row = &acc[static_cast<size_t>(y - top) * stride];
            uchar* out = canvas.ptr<uchar>(box.y + y) + box.x;
            double sum = 0.0;
            for (int x = 0; x < box.width; ++x) {
                sum += row[x];
                const double share = std::min(1.0, std::fabs(sum));
                if (share < 1e-9) continue;
                out[x] = cv::saturate_cast<uchar>(out[x] + (value - out[x]) * share);
            }
        }
    }
}

void PolygonRaster::paintCentres(const std::vector<cv::Point2d>& polygon, uchar value, cv::Rect box,
                                 cv::Mat& canvas) {
    // Crossings of the edges with each row's centre line y: an edge counts
    // for the rows in [top, bottom) of its extent, so a vertex shared by two
    // edges is crossed once and a bottom edge's row is left out.
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<std::vector<Crossing>> rows(box.height);
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        cv::Point2d a = polygon[i], b = polygon[(i + 1) % n];
        int dir = 1;
        if (a.y > b.y) {
            std::swap(a, b);
            dir = -1;
        }
        const int y0 = std::max(box.y, static_cast<int>(std::ceil(a.y)));
        const int y1 = std::min(box.y + box.height, static_cast<int>(std::ceil(b.y)));
        for (int y = y0; y < y1; ++y) {
            rows[y - box.y].push_back({a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), dir});
        }
    }
    for (int j = 0; j < box.height; ++j) {
        std::vector<Crossing>& c = rows[j];
        if (c.empty()) continue;
        std::sort(c.begin(), c.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        uchar* out = canvas.ptr<uchar>(box.y + j);
        int winding = 0;
        double start = 0.0;
        for (const Crossing& k : c) {
            const int before = winding;
            winding += k.dir;
            if (before == 0 && winding != 0) start = k.x;
            if (before != 0 && winding == 0) {
                // Centres x with start <= x < k.x.
                const int from = std::max(box.x, static_cast<int>(std::ceil(start)));
                const int to = std::min(box.x + box.width, static_cast<int>(std::ceil(k.x)));
                for (int x = from; x < to; ++x) out[x] = value;
            }
        }
    }
}

}  // namespace board
