#include "learning/align/TargetMatch.h"
#include "learning/align/TargetMatchSupport.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The search window at the image's scale, cut to a multiple of the level's
// reduction and resized to the level. False when nothing is left.
bool levelImage(const cv::Mat& image_roi, int scale, int level, cv::Mat& match_image) {
    if (level == scale) {
        match_image = image_roi;
        return true;
    }
    const double f = static_cast<double>(scale) / level;
    const cv::Rect round_down_rect =
        cv::Rect(0, 0, static_cast<int>(std::floor(image_roi.cols * f) / f),
                 static_cast<int>(std::floor(image_roi.rows * f) / f)) &
        cv::Rect(0, 0, image_roi.cols, image_roi.rows);
    if (round_down_rect.width <= 0 || round_down_rect.height <= 0) return false;
    return resizeBy(image_roi(round_down_rect), match_image, f);
}

// Around the previous level's result: the template grown by the ratio of
// the two levels plus 15 pixels on every side.
cv::Rect refinedRoi(const cv::Mat& match_image, const cv::Mat& match_target, cv::Point loc, int previous,
                    int level) {
    const int m = previous / level + 15;
    const cv::Rect grown(loc.x / level - m, loc.y / level - m, match_target.cols + 2 * m, match_target.rows + 2 * m);
    return grown & cv::Rect(0, 0, match_image.cols, match_image.rows);
}

}  // namespace

void matchPyramidTarget(const cv::Mat& image, TargetRef& ref, cv::Point& loc, double& score, cv::Mat& scoreMap,
                        bool invert, int scale, std::vector<int> pyramid) {
    if (scale < 1) return;
    const cv::Mat target_img = getTargetImg(ref);
    const cv::Rect full = ref.searchRect;
    const cv::Rect search_rect = cv::Rect(full.x / scale, full.y / scale, full.width / scale, full.height / scale) &
                                 cv::Rect(0, 0, image.cols, image.rows);
    if (search_rect.width <= 0 || search_rect.height <= 0) return;
    ref.searchRect = search_rect;
    const cv::Mat image_roi = image(search_rect);
    loc = cv::Point(0, 0);
    score = 0.0;

    int previous = 0;  // the level before, 0 at the first
    for (size_t i = 0; i < pyramid.size(); ++i) {
        const int l = pyramid[i];
        if (l < 1) continue;  // not a level
        const int before = previous;
        previous = l;
        cv::Mat match_image;
        if (!levelImage(image_roi, scale, l, match_image)) continue;  // the next level starts from loc as it is

        cv::Mat match_target = target_img;
        if (l != 1 && !resizeBy(target_img, match_target, 1.0 / l)) break;
        if (match_target.empty()) break;

        const cv::Rect match_roi = before == 0 ? cv::Rect(0, 0, match_image.cols, match_image.rows)
                                               : refinedRoi(match_image, match_target, loc, before, l);
        if (match_roi.width < match_target.cols || match_roi.height < match_target.rows) break;

        cv::Mat match_score_mat;
        cv::matchTemplate(match_image(match_roi), match_target, match_score_mat, cv::TM_CCOEFF_NORMED);
        if (i == 0) scoreMap = match_score_mat;

        double minValue = 0.0, maxValue = 0.0;
        cv::Point minLoc, maxLoc;
        cv::minMaxLoc(match_score_mat, &minValue, &maxValue, &minLoc, &maxLoc);
        score = invert ? -minValue : maxValue;
        loc = toFullResolution((invert ? minLoc : maxLoc) + match_roi.tl(), l);
    }
    loc += search_rect.tl() * scale;
}
