/*
 * Finds the integer shift between two windows in two passes over the sum of absolute differences.
 * The half-size pass slides the trimmed reference over the online window, and its winner, doubled,
 * centres the 3 x 3 full-size pass. The reference is trimmed by a margin so that each tried
 * position keeps the template inside the online window.
 */
#include "ZPCBAlgorithm/Stretching/WindowShift.h"

#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <limits>

namespace zcv {

namespace {

constexpr int kCoarseMargin = 2;
// The coarse pass yields -2..+2, which doubles to -4..+4, and the fine pass adds -1..+1. Template
// origins thus run from 1 to 11, inside the 0..12 that a margin of 6 allows.
constexpr int kFineMargin = 6;

double sumOfAbsDiff(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::sum(diff)[0];
}

// First strict minimum of the SAD of templ against win at the positions
// [x0, x1] x [y0, y1], rows outer.
cv::Point bestPosition(const cv::Mat& win, const cv::Mat& templ, int x0, int x1, int y0, int y1) {
    double best = std::numeric_limits<double>::max();
    cv::Point best_loc(x0, y0);
    for (int i = y0; i <= y1; ++i) {
        for (int j = x0; j <= x1; ++j) {
            const double sad = sumOfAbsDiff(win(cv::Rect(cv::Point(j, i), templ.size())), templ);
            if (sad < best) {
                best = sad;
                best_loc = cv::Point(j, i);
            }
        }
    }
    return best_loc;
}

cv::Mat withoutMargin(const cv::Mat& image, int margin) {
    return image(cv::Rect(margin, margin, image.cols - 2 * margin, image.rows - 2 * margin));
}

}  // namespace

cv::Rect evenSizedRect(const cv::Rect& rect) {
    return cv::Rect(rect.x, rect.y, rect.width / 2 * 2, rect.height / 2 * 2);
}

cv::Point searchWindowShift(const cv::Mat& win, const cv::Mat& refWin) {
    Z_Assert(win.size() == refWin.size() && win.type() == refWin.type());
    Z_Assert(win.cols % 2 == 0 && win.rows % 2 == 0);
    // At 14 pixels the trimmed templates are still 3 wide at half size and 2 at full size.
    Z_Assert(win.cols >= 2 * kFineMargin + 2 && win.rows >= 2 * kFineMargin + 2);

    const cv::Size half(win.cols / 2, win.rows / 2);
    cv::Mat scaled_win, scaled_ref_win;
    cv::resize(win, scaled_win, half, 0, 0, cv::INTER_LINEAR);
    cv::resize(refWin, scaled_ref_win, half, 0, 0, cv::INTER_LINEAR);
    const cv::Mat scaled_ref_templ = withoutMargin(scaled_ref_win, kCoarseMargin);
    const cv::Point scaled_min_loc =
        bestPosition(scaled_win, scaled_ref_templ, 0, 2 * kCoarseMargin, 0, 2 * kCoarseMargin) -
        cv::Point(kCoarseMargin, kCoarseMargin);

    const cv::Mat ref_templ = withoutMargin(refWin, kFineMargin);
    const cv::Point c = scaled_min_loc * 2;
    const cv::Point min_loc = bestPosition(win, ref_templ, kFineMargin + c.x - 1, kFineMargin + c.x + 1,
                                           kFineMargin + c.y - 1, kFineMargin + c.y + 1);
    // A match at the margin itself means no shift; an origin of x = 9 means +3.
    return min_loc - cv::Point(kFineMargin, kFineMargin);
}

}  // namespace zcv
