/*
 * Cuts closed contours into the pieces that lie between their stretches along the image border.
 * Each contour is flagged point by point, the flags are gathered into runs, short runs are
 * dropped, and the gaps between the remaining runs are copied out. The search starts from a point
 * off the border, so that a run passing over point 0 is found as one run and not as two.
 */
#include "foundation/contour/ContourBorderCut.h"

#include <utility>

namespace {

// Index pair (begin, end) of one border run; end < begin wraps over point 0.
using BorderRun = std::pair<int, int>;

PoolVector<uchar> borderFlags(const cv::Point* pts, int n, cv::Size size) {
    PoolVector<uchar> onBorder(n, 0);
    for (int i = 0; i < n; ++i) {
        const cv::Point& p = pts[i];
        onBorder[i] = (p.x == 0 || p.x == size.width - 1 || p.y == 0 || p.y == size.height - 1) ? 1 : 0;
    }
    return onBorder;
}

// The border runs in contour order, found from the first point j off the border.
PoolVector<BorderRun> borderRuns(const PoolVector<uchar>& onBorder, int j) {
    const int n = static_cast<int>(onBorder.size());
    PoolVector<BorderRun> runs;
    bool inRun = false;
    int segBegin = 0;
    // Points 0 to j - 1 are all on the border, because j is the first one off it; they are dealt
    // with after the loop.
    for (int k = j + 1; k < n; ++k) {
        if (onBorder[k] == 1 && !inRun) {
            inRun = true;
            segBegin = k;
        } else if (onBorder[k] == 0 && inRun) {
            inRun = false;
            runs.push_back(BorderRun(segBegin, k - 1));
        }
    }
    // With n = 10 and j = 2, a run still open from point 8 becomes (8, 1). If none is open, points
    // 0 and 1 form the run (0, 1), which goes in front to keep contour order.
    if (j == 0 && inRun) {
        runs.push_back(BorderRun(segBegin, n - 1));
    } else if (j > 0 && inRun) {
        runs.push_back(BorderRun(segBegin, j - 1));  // continues over point 0
    } else if (j > 0) {
        runs.insert(runs.begin(), BorderRun(0, j - 1));
    }
    return runs;
}

// Runs of at most three points are ordinary contour.
void dropShortRuns(PoolVector<BorderRun>& runs, int n) {
    PoolVector<BorderRun> kept;
    for (const BorderRun& run : runs) {
        // This counts steps, one less than the points. The wrapped run (8, 1) of 10 points gives
        // -7 + 10 = 3, so its four points are kept.
        int len = run.second - run.first;
        if (len < 0) len += n;
        if (len >= 3) kept.push_back(run);
    }
    runs.swap(kept);
}

void appendPoints(PoolVector<cv::Point>& segment, const cv::Point* pts, int from, int to) {
    for (int i = from; i <= to; ++i) segment.push_back(pts[i]);
}

}  // namespace

void cutContoursAtBorder(const std::vector<cv::Mat>& contours, cv::Size size,
                         PoolVector<PoolVector<cv::Point>>& segments, PoolVector<int>& ids) {
    segments.clear();
    ids.clear();
    for (size_t id = 0; id < contours.size(); ++id) {
        const cv::Mat& contour = contours[id];
        // Only a continuous list of integer points can be read as one.
        const int n = contour.checkVector(2, CV_32S, true);
        if (n <= 0) continue;
        const cv::Point* pts = contour.ptr<cv::Point>();

        const PoolVector<uchar> onBorder = borderFlags(pts, n, size);
        int j = 0;
        while (j < n && onBorder[j] != 0) ++j;
        if (j == n) continue;  // wholly on the border

        PoolVector<BorderRun> runs = borderRuns(onBorder, j);
        dropShortRuns(runs, n);

        if (runs.empty()) {
            PoolVector<cv::Point> closed;
            closed.reserve(n + 1);
            appendPoints(closed, pts, 0, n - 1);
            closed.push_back(pts[0]);
            segments.push_back(std::move(closed));
            ids.push_back(static_cast<int>(id));
            continue;
        }
        // Only the last run can wrap, and its end is not used here, so the copied range always
        // ascends.
        for (size_t m = 1; m < runs.size(); ++m) {
            PoolVector<cv::Point> piece;
            appendPoints(piece, pts, runs[m - 1].second, runs[m].first);
            segments.push_back(std::move(piece));
            ids.push_back(static_cast<int>(id));
        }
        const int e = runs.back().second;
        const int d = runs.front().first;
        PoolVector<cv::Point> closing;
        // The last run ends before the first begins only if it wraps over point 0; then the
        // closing piece is one plain range. Otherwise it crosses point 0: for a single run (3, 7)
        // of 12 points it takes 7 to 11, then 0 to 3.
        if (e < d) {
            appendPoints(closing, pts, e, d);
        } else {
            closing.reserve(n - e + d + 1);
            appendPoints(closing, pts, e, n - 1);
            appendPoints(closing, pts, 0, d);
        }
        segments.push_back(std::move(closing));
        ids.push_back(static_cast<int>(id));
    }
}
