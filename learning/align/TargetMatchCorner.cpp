/*
 * Matches a corner target in a full-width strip at the top or bottom of the image. Strip and
 * template are reduced to a quarter and correlated, the responses close to the best one are
 * grouped into blobs, and the blob nearest the target's board corner wins over a stronger one
 * further away. Its centre is then scaled back and moved by the strip's origin.
 */
#include "learning/align/TargetMatch.h"
#include "learning/align/TargetMatchSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr double kReduction = 0.25;
constexpr int kMinStripRows = 10000;

cv::Rect stripRect(const cv::Size& size, bool fromBottom) {
    // Images up to 10000 rows are searched whole; 30000 rows give a strip of 10000, 60000 rows one
    // of 15000.
    const int roi_height = std::min(std::max(kMinStripRows, size.height / 4), size.height);
    return cv::Rect(0, fromBottom ? size.height - roi_height : 0, size.width, roi_height);
}

// Orders blob boxes so that the one nearest the target's board corner comes
// first; keys use the box centre in single precision.
struct CornerOrder {
    int corner;

    static float cx(const cv::Rect& r) { return static_cast<float>(r.x) + static_cast<float>(r.width) / 2.f; }
    static float cy(const cv::Rect& r) { return static_cast<float>(r.y) + static_cast<float>(r.height) / 2.f; }

    // The smaller key is nearer the corner: 1 top-left, 2 top-right, 3 bottom-right, 4
    // bottom-left. Centres (10, 20) and (200, 15) have keys 30 and 215 for corner 1, but 10 and
    // -185 for corner 2, so the order flips.
    float key(const cv::Rect& r) const {
        switch (corner) {
            case 1: return cx(r) + cy(r);
            case 2: return cy(r) - cx(r);
            case 3: return -(cx(r) + cy(r));
            case 4: return cx(r) - cy(r);
            default: return 0.f;
        }
    }
    bool operator()(const cv::Rect& a, const cv::Rect& b) const { return key(a) < key(b); }
};

}  // namespace

float matchCornerTarget(const CornerTarget& target, const cv::Mat image, cv::Point2f& loc, bool fromBottom,
                        bool invert) {
    if (image.empty()) return 0.f;
    const cv::Rect roi_rect = stripRect(image.size(), fromBottom);

    // A template or strip too small for the reduction cannot be matched.
    cv::Mat small_image, small_target;
    if (!resizeBy(image(roi_rect), small_image, kReduction)) return 0.f;
    if (!resizeBy(target.image, small_target, kReduction)) return 0.f;
    // cv::matchTemplate requires a template no larger than the image.
    if (small_target.cols > small_image.cols || small_target.rows > small_image.rows) return 0.f;

    cv::Mat small_match_score_mat;
    cv::matchTemplate(small_image, small_target, small_match_score_mat, cv::TM_CCOEFF_NORMED);
    double minValue = 0.0, maxValue = 0.0;
    cv::minMaxLoc(small_match_score_mat, &minValue, &maxValue);

    double match_score = invert ? minValue : maxValue;
    // The threshold needs the signed score, so the sign is flipped only afterwards. Inverted with
    // a minimum of -0.8, the blobs are the positions at or below -0.72.
    std::vector<cv::Rect> bounding_rects =
        scoreBlobBoxes(small_match_score_mat, 0.9 * match_score, invert ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY);
    if (invert) match_score = -match_score;
    // Happens when the best response has the wrong sign: a maximum of -0.1 gives the threshold
    // -0.09, which nothing exceeds.
    if (bounding_rects.empty()) return 0.f;

    if (target.corner >= 1 && target.corner <= 4) {
        std::stable_sort(bounding_rects.begin(), bounding_rects.end(), CornerOrder{target.corner});
    }
    const cv::Rect& result_rect = bounding_rects.front();
    // A box at y 100 with height 3 has its centre at 101, which is 404 in the strip and 20404 in
    // the image if the strip starts at row 20000.
    loc = cv::Point2f(static_cast<float>((result_rect.x + result_rect.width / 2) / kReduction + roi_rect.x),
                      static_cast<float>((result_rect.y + result_rect.height / 2) / kReduction + roi_rect.y));
    return static_cast<float>(match_score);
}
