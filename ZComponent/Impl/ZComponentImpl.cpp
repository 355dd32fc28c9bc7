/*
 * Extracts one connected component at a time from a zero-framed working image, erasing pixels as
 * it goes so that none is found twice. The scan-line fills pop a seed, consume the run through it
 * and queue seeds in the two neighbouring lines. runFill8 does much the same with its output slots
 * as the queue, and the point fills expand pixel by pixel. Two further functions bound the number
 * of components and decide whether to label the transpose instead.
 */
#include "ZComponent/Impl/ZComponentImpl.h"

#include "InternalUtils/gradsum.h"
#include "foundation/base/ZAssert.h"

#include <algorithm>

namespace zcv {

namespace {

template <bool Transposed>
inline void writePoint(int* slot, int x, int y) {
    slot[0] = Transposed ? y : x;
    slot[1] = Transposed ? x : y;
}

// Queues at most one seed per run of `row` that reaches into [ws, we]: at the
// run's first pixel inside the window, unless that pixel is already queued.
inline void queueRuns(unsigned char* row, int ws, int we, int y, SeedStack& seedStack) {
    // A run that began left of the window is met here partway along; the fill later walks back to
    // its real start. Marking with 1 rather than 0 keeps the pixel part of its run for that walk,
    // yet prevents a second seed there.
    if (row[ws] > 1) {
        seedStack.emplace_back(ws, y);
        row[ws] = 1;
    }
    for (int k = ws + 1; k <= we; ++k) {
        if (row[k] > 1 && row[k - 1] == 0) {
            seedStack.emplace_back(k, y);
            row[k] = 1;
        }
    }
}

// Fills depth first. pts and flags need room for two slots per run; *area is added to, not reset,
// and *endIdx is one past the last slot written. A seed on background leaves *endIdx at
// startIndex.
template <bool Eight, bool Transposed>
void scanLineFill(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                  int startIndex, int* endIdx, cv::Point seed) {
    int n = startIndex;
    int pixels = 0;
    seedStack.push_back(seed);
    while (!seedStack.empty()) {
        const cv::Point s = seedStack.back();
        seedStack.pop_back();
        unsigned char* row = rowPtrs[s.y];
        // Windows of different runs can queue two seeds in one run; the first popped erases the
        // run and the later ones stop here.
        if (row[s.x] == 0) continue;
        int l = s.x;
        while (row[l] != 0) row[l--] = 0;
        // The left walk has already cleared s.x, so this one starts a pixel further on. Both end
        // on a zero pixel, at l and r, which the frame guarantees.
        int r = s.x + 1;
        while (row[r] != 0) row[r++] = 0;
        const int x0 = l + 1;
        const int x1 = r - 1;

        // Pixels 3 to 6 of row 5 give (3, 5), (6, 5) with flags 1, 0 and area 4; a lone pixel
        // takes one slot.
        writePoint<Transposed>(pts + 2 * n, x0, s.y);
        flags[n++] = x1 > x0 ? 1 : 0;
        if (x1 > x0) {
            writePoint<Transposed>(pts + 2 * n, x1, s.y);
            flags[n++] = 0;
        }
        pixels += x1 - x0 + 1;

        // l and r lie just beyond the run, so including them joins runs that touch only at a
        // corner.
        const int ws = Eight ? l : x0;
        const int we = Eight ? r : x1;
        queueRuns(rowPtrs[s.y - 1], ws, we, s.y - 1, seedStack);
        queueRuns(rowPtrs[s.y + 1], ws, we, s.y + 1, seedStack);
    }
    *area += pixels;
    *endIdx = n;
}

// Point store of the breadth-first fills: a raw buffer, or a vector grown on
// demand; Shift is subtracted from every stored point.
template <class Vec, int Shift>
struct VectorStore {
    using P = typename Vec::value_type;
    Vec& v;
    void put(int i, int x, int y) {
        // Doubling keeps repeated growth cheap, and i + 1 covers an empty vector. The size isn't
        // trimmed afterwards, so only the returned end index tells where the points stop.
        if (i >= static_cast<int>(v.size())) v.resize(std::max<size_t>(2 * v.size(), static_cast<size_t>(i) + 1));
        v[i] = P(x - Shift, y - Shift);
    }
    int x(int i) const { return coord(v[i], 0) + Shift; }
    int y(int i) const { return coord(v[i], 1) + Shift; }
    static int coord(const cv::Point& p, int k) { return k == 0 ? p.x : p.y; }
    static int coord(const cv::Vec2w& p, int k) { return p[k]; }
};

struct RawStore {
    cv::Point* p;
    void put(int i, int x, int y) { p[i] = cv::Point(x, y); }
    int x(int i) const { return p[i].x; }
    int y(int i) const { return p[i].y; }
};

// The stored points are the queue: entries [startIndex, *count) are found,
// those past head still to be expanded.
template <class Store>
void pointFill(RowPtrs& rowPtrs, Store store, int* codes, int startIndex, int* count, cv::Point seed) {
    // The seed's pixel isn't tested, so it must be foreground. Here and below a pixel is zeroed
    // when found, not when expanded, so it is stored only once.
    rowPtrs[seed.y][seed.x] = 0;
    store.put(startIndex, seed.x, seed.y);
    *count = startIndex + 1;
    for (int head = startIndex; head < *count; ++head) {
        const int px = store.x(head);
        const int py = store.y(head);
        int dyFirst = -1;
        int dyLast = 1;
        // For a pixel reached straight down, the neighbours beside and above it were already
        // searched by the pixels before it, so only the row below can hold anything new; straight
        // up mirrors this. A 4 or -4 left in the seed's code would limit the seed likewise.
        if (codes != nullptr && codes[head] == 4) dyFirst = 1;
        if (codes != nullptr && codes[head] == -4) dyLast = -1;
        for (int dy = dyFirst; dy <= dyLast; ++dy) {
            unsigned char* row = rowPtrs[py + dy];
            for (int dx = -1; dx <= 1; ++dx) {
                if (row[px + dx] == 0) continue;
                row[px + dx] = 0;
                store.put(*count, px + dx, py + dy);
                if (codes != nullptr) codes[*count] = dx + 4 * dy;
                ++*count;
            }
        }
    }
}

inline unsigned char& pixel(RowPtrs& rowPtrs, int x, int y) { return rowPtrs[y][x]; }

// Column counterpart of queueRuns: window [ys, ye] of column x.
void queueColumnRuns(RowPtrs& rowPtrs, int x, int ys, int ye, SeedStack& seedStack) {
    if (pixel(rowPtrs, x, ys) > 1) {
        seedStack.emplace_back(x, ys);
        pixel(rowPtrs, x, ys) = 1;
    }
    for (int k = ys + 1; k <= ye; ++k) {
        if (pixel(rowPtrs, x, k) > 1 && pixel(rowPtrs, x, k - 1) == 0) {
            seedStack.emplace_back(x, k);
            pixel(rowPtrs, x, k) = 1;
        }
    }
}

}  // namespace

void scanLineFill4(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                   int startIndex, int* endIdx, cv::Point seed) {
    scanLineFill<false, false>(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
}

void scanLineFill8(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                   int startIndex, int* endIdx, cv::Point seed) {
    scanLineFill<true, false>(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
}

void scanLineFill4Transposed(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags,
                             int* area, int startIndex, int* endIdx, cv::Point seed) {
    scanLineFill<false, true>(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
}

void scanLineFill8Transposed(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags,
                             int* area, int startIndex, int* endIdx, cv::Point seed) {
    scanLineFill<true, true>(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
}

void scanLineFillDispatch(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                          int startIndex, int* endIdx, cv::Point seed, int connectivity) {
    if (connectivity == 8) {
        scanLineFill8(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
    } else {
        scanLineFill4(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
    }
}

void scanLineFillDispatchTransposed(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags,
                                    int* area, int startIndex, int* endIdx, cv::Point seed, int connectivity) {
    if (connectivity == 8) {
        scanLineFill8Transposed(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
    } else {
        scanLineFill4Transposed(rowPtrs, pts, seedStack, flags, area, startIndex, endIdx, seed);
    }
}

void scanLineFill8Columns(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, int* area, int startIndex,
                          int* endIdx, cv::Point seed) {
    int n = startIndex;
    seedStack.push_back(seed);
    while (!seedStack.empty()) {
        const cv::Point s = seedStack.back();
        seedStack.pop_back();
        if (pixel(rowPtrs, s.x, s.y) == 0) continue;
        int t = s.y;
        while (pixel(rowPtrs, s.x, t) != 0) pixel(rowPtrs, s.x, t--) = 0;
        int b = s.y + 1;
        while (pixel(rowPtrs, s.x, b) != 0) pixel(rowPtrs, s.x, b++) = 0;
        // Takes two slots even for one pixel, since no flag marks single pixels. With t = 2 and b
        // = 6 the ends are 3 and 5 and the area grows by 3.
        writePoint<false>(pts + 2 * n++, s.x, t + 1);
        writePoint<false>(pts + 2 * n++, s.x, b - 1);
        *area += b - t - 1;
        queueColumnRuns(rowPtrs, s.x - 1, t, b, seedStack);
        queueColumnRuns(rowPtrs, s.x + 1, t, b, seedStack);
    }
    *endIdx = n;
}

void runFill8(RowPtrs& rowPtrs, int* pts, SeedStack& /*seedStack*/, int* area, int startIndex, int* endIdx,
              cv::Point seed) {
    int n = startIndex;
    int pixels = 0;
    *endIdx = n;
    // A background seed is no component: marking it would join its neighbours.
    if (rowPtrs[seed.y][seed.x] == 0) return;
    // The mark must be set before the loop, which expands only slots whose pixel is 1.
    rowPtrs[seed.y][seed.x] = 1;
    writePoint<false>(pts + 2 * n++, seed.x, seed.y);
    for (int head = startIndex; head < n; ++head) {
        const int sx = pts[2 * head];
        const int sy = pts[2 * head + 1];
        unsigned char* row = rowPtrs[sy];
        if (row[sx] != 1) continue;  // a run end
        row[sx] = 0;
        // Stopping at 1 leaves another queued seed in this row to its own slot, so one run may
        // come out as adjacent pieces.
        int l = sx - 1;
        while (row[l] > 1) row[l--] = 0;
        int r = sx + 1;
        while (row[r] > 1) row[r++] = 0;
        // Both ends are already 0, so head passes over them later. An isolated pixel uses three
        // slots: its seed and two equal ends.
        writePoint<false>(pts + 2 * n++, l + 1, sy);
        writePoint<false>(pts + 2 * n++, r - 1, sy);
        pixels += r - l - 1;
        // Seeds are queued in the slots after the run's two ends.
        for (const int y : {sy - 1, sy + 1}) {
            unsigned char* nb = rowPtrs[y];
            for (int k = l; k <= r; ++k) {
                if (nb[k] > 1 && (k == l || nb[k - 1] == 0)) {
                    nb[k] = 1;
                    writePoint<false>(pts + 2 * n++, k, y);
                }
            }
        }
    }
    *area += pixels;
    *endIdx = n;
}

void pointFill8(RowPtrs& rowPtrs, cv::Point* pts, int startIndex, int* endIdx, cv::Point seed) {
    pointFill(rowPtrs, RawStore{pts}, nullptr, startIndex, endIdx, seed);
}

void pointFill8(RowPtrs& rowPtrs, cv::Point* pts, int* codes, int startIndex, int* count, cv::Point seed) {
    pointFill(rowPtrs, RawStore{pts}, codes, startIndex, count, seed);
}

void pointFill8(RowPtrs& rowPtrs, std::vector<cv::Point>& pts, int startIndex, int* count, cv::Point seed) {
    pointFill(rowPtrs, VectorStore<std::vector<cv::Point>, 0>{pts}, nullptr, startIndex, count, seed);
}

void pointFill8(RowPtrs& rowPtrs, std::vector<cv::Vec2w>& pts, int startIndex, int* count, cv::Vec2w seed) {
    pointFill(rowPtrs, VectorStore<std::vector<cv::Vec2w>, 0>{pts}, nullptr, startIndex, count,
              cv::Point(seed[0], seed[1]));
}

void pointFill8Shifted(RowPtrs& rowPtrs, std::vector<cv::Point>& pts, int startIndex, int* count,
                       cv::Point seed) {
    pointFill(rowPtrs, VectorStore<std::vector<cv::Point>, 1>{pts}, nullptr, startIndex, count, seed);
}

int maxComponentCount(cv::Rect roi, int connectivity) {
    const int w = roi.width;
    const int h = roi.height;
    // Diagonal contact joins pixels, so separate ones need gaps in both directions: 5 x 3 gives 2
    // * 6 / 2 = 6. Otherwise a checkerboard is the densest case, and the same roi gives (15 + 1) /
    // 2 = 8.
    if (connectivity == 8) return ((h + 1) / 2 * (w + 1)) / 2;
    return (w * h + 1) / 2;
}

bool calcTransposeFlag(cv::Mat bImage) {
    Z_Assert(bImage.type() == CV_8U);
    const double pixels = static_cast<double>(bImage.total());
    if (pixels == 0.0) return false;
    // Ten times the sampled rows estimates the full row sum. An image under ten rows samples
    // nothing and is answered false.
    const double rowRate = randomRowGradSum(bImage, 10) * 10.0 / pixels;
    // Returning here skips the pass over all rows and keeps the divisor below away from zero.
    if (rowRate < 0.025) return false;
    const double colRate = colGradSum(bImage) / pixels;
    const double ratio = colRate / rowRate;
    // The accepted ratio rises without jumps from 0.25 at a rowRate of 0.025 to 0.4 at 0.03, 0.444
    // at 0.04 and 0.5 from 0.05 on. At 0.035 it is 1 / 2.375 = 0.421, so colRate must stay below
    // about 0.0147.
    double t = 0.5;
    if (rowRate < 0.03) {
        t = 1.0 / (4.0 - (rowRate - 0.025) / (0.03 - 0.025) * 1.5);
    } else if (rowRate < 0.04) {
        t = 1.0 / (2.5 - (rowRate - 0.03) / (0.04 - 0.03) * 0.25);
    } else if (rowRate < 0.05) {
        t = 1.0 / (2.25 - (rowRate - 0.04) / (0.05 - 0.04) * 0.25);
    }
    return t > ratio;
}

}  // namespace zcv
