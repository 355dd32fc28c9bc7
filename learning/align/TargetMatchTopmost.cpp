/*
 * Finds a target by normalised correlation and, where several places score nearly as well as the
 * best, takes the uppermost of them. The stored window is brought to the image's scale and the
 * template shrunk to match; the score map is then cut into blobs near its maximum, and the peak of
 * the top blob goes back to full resolution.
 */
#include "learning/align/TargetMatch.h"
#include "learning/align/TargetMatchSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

bool compareRectTop(const cv::Rect& a, const cv::Rect& b) { return a.y < b.y; }

// The full-resolution window at the image's scale, one window height added
// above and below, clipped to the image.
cv::Rect stretchedWindow(const cv::Rect& full, int scale, const cv::Size& imageSize) {
    cv::Rect r(full.x / scale, full.y / scale, full.width / scale, full.height / scale);
    // At scale 2 a window with y 200 and height 40 becomes y 100, height 20, then y 80, height 60,
    // before clipping.
    r.y -= r.height;
    r.height *= 3;
    return r & cv::Rect(cv::Point(0, 0), imageSize);
}

}  // namespace

void matchTopmostTarget(const cv::Mat& image, TargetRef& ref, cv::Point& loc, double& score, cv::Mat& scoreMap,
                        int scale) {
    if (scale < 1) return;
    const cv::Rect search_rect = stretchedWindow(ref.searchRect, scale, image.size());
    if (search_rect.width <= 0 || search_rect.height <= 0) return;
    // The window is stored reduced and stretched, so a further call needs searchRect set afresh at
    // full resolution.
    ref.searchRect = search_rect;

    const cv::Mat image_roi = image(search_rect);
    const cv::Mat target_img = getTargetImg(ref);
    loc = cv::Point(0, 0);
    score = 0.0;

    cv::Mat match_target = target_img;
    if (scale != 1 && !resizeBy(target_img, match_target, 1.0 / scale)) return;
    if (match_target.empty()) return;
    if (image_roi.cols < match_target.cols || image_roi.rows < match_target.rows) return;

    cv::matchTemplate(image_roi, match_target, scoreMap, cv::TM_CCOEFF_NORMED);
    double match_score = 0.0;
    cv::minMaxLoc(scoreMap, nullptr, &match_score);

    // A non-positive best score leaves nothing above 0.9 times it.
    std::vector<cv::Rect> bounding_rects = scoreBlobBoxes(scoreMap, 0.9 * match_score, cv::THRESH_BINARY);
    if (bounding_rects.empty()) return;
    std::stable_sort(bounding_rects.begin(), bounding_rects.end(), compareRectTop);

    const cv::Rect& top = bounding_rects.front();
    cv::Point peak;
    cv::minMaxLoc(scoreMap(top), nullptr, &score, nullptr, &peak);
    // The peak is relative to its blob and the blob to the score map, whose origin is the search
    // window's corner, so both corners are added before scaling.
    loc = toFullResolution(peak + top.tl() + search_rect.tl(), scale);
}
