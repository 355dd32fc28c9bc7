#include "learning/align/BoardCornerFinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr double kBinaryLevel = 180;
constexpr double kReduction = 0.25;
constexpr int kHalf = 4;       // half the width of a step edge
constexpr int kLength = 25;    // length of a step edge along its border
constexpr int kDistance = 100; // how far along the border from the corner it is sampled
constexpr float kWeight = 0.5f;

// The two step edges of a corner type and where their scores are added:
// across the border onto the board's outermost pixel, along it kDistance
// away from the corner.
struct CornerTemplates {
    cv::Mat axisX;  // vertical border: kLength rows, 2 * kHalf columns
    cv::Mat axisY;  // horizontal border: 2 * kHalf rows, kLength columns
    cv::Point axisXOffset;
    cv::Point axisYOffset;
};

bool cornerTemplates(int cornerType, CornerTemplates& t) {
    if (cornerType < 0 || cornerType > 3) return false;
    const bool boardRight = cornerType == 0 || cornerType == 3;  // the board lies right of the vertical border
    const bool boardBelow = cornerType == 0 || cornerType == 1;  // and below the horizontal one
    t.axisX = cv::Mat::zeros(kLength, 2 * kHalf, CV_8U);
    t.axisY = cv::Mat::zeros(2 * kHalf, kLength, CV_8U);
    t.axisX.colRange(boardRight ? kHalf : 0, boardRight ? 2 * kHalf : kHalf).setTo(255);
    t.axisY.rowRange(boardBelow ? kHalf : 0, boardBelow ? 2 * kHalf : kHalf).setTo(255);
    const int across[2] = {kHalf - 1, kHalf};  // the last or the first white row or column
    const int along[2] = {kLength + kDistance - 1, -kDistance};
    t.axisXOffset = cv::Point(across[boardRight], along[boardBelow]);
    t.axisYOffset = cv::Point(along[boardRight], across[boardBelow]);
    return true;
}

// The first position above the threshold, walking rings of growing distance
// from the type's image corner; each ring from the corner's vertical image
// edge diagonally towards its horizontal one.
bool scanRings(const cv::Mat& acc, int cornerType, float threshold, cv::Point& found) {
    const int R = acc.rows, C = acc.cols;
    const bool fromRight = cornerType == 1 || cornerType == 2;
    const bool fromBottom = cornerType == 2 || cornerType == 3;
    const int stepX = fromRight ? -1 : 1, stepY = fromBottom ? 1 : -1;
    for (int d = 0; d < R; ++d) {
        int x = fromRight ? C - 1 : 0;
        int y = fromBottom ? R - 1 - d : d;
        for (; x >= 0 && x < C && y >= 0 && y < R; x += stepX, y += stepY) {
            if (acc.at<float>(y, x) > threshold) {
                found = cv::Point(x, y);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void addShiftedResult(cv::Mat& acc, const cv::Mat& response, cv::Point offset, float weight) {
    cv::Rect image_rect(0, 0, acc.cols, acc.rows);
    cv::Rect add_rect(0, 0, response.cols, response.rows);
    if (offset.x > 0) image_rect.x += offset.x; else add_rect.x -= offset.x;
    if (offset.y > 0) image_rect.y += offset.y; else add_rect.y -= offset.y;
    image_rect &= cv::Rect(0, 0, acc.cols, acc.rows);
    add_rect &= cv::Rect(0, 0, response.cols, response.rows);
    const cv::Size valid_size(std::min(image_rect.width, add_rect.width), std::min(image_rect.height, add_rect.height));
    if (valid_size.width <= 0 || valid_size.height <= 0) return;
    cv::Mat dst = acc(cv::Rect(image_rect.tl(), valid_size));
    cv::scaleAdd(response(cv::Rect(add_rect.tl(), valid_size)), weight, dst, dst);
}

bool findBoardCorner(const cv::Mat& image, int cornerType, float threshold, cv::Point& corner) {
    CornerTemplates t;
    if (!cornerTemplates(cornerType, t)) return false;
    // Too small for the templates at a quarter: nothing to find.
    const cv::Size small_size(cv::saturate_cast<int>(image.cols * kReduction),
                              cv::saturate_cast<int>(image.rows * kReduction));
    if (small_size.width < kLength || small_size.height < kLength) return false;

    cv::Mat bin, small;
    cv::threshold(image, bin, kBinaryLevel, 255, cv::THRESH_BINARY);
    cv::resize(bin, small, cv::Size(), kReduction, kReduction, cv::INTER_LINEAR);

    cv::Mat axis_x_result, axis_y_result;
    cv::matchTemplate(small, t.axisX, axis_x_result, cv::TM_CCOEFF_NORMED);
    cv::matchTemplate(small, t.axisY, axis_y_result, cv::TM_CCOEFF_NORMED);
    cv::Mat axis_result = cv::Mat::zeros(small.size(), CV_32F);
    addShiftedResult(axis_result, axis_x_result, t.axisXOffset, kWeight);
    addShiftedResult(axis_result, axis_y_result, t.axisYOffset, kWeight);

    cv::Point found;
    if (!scanRings(axis_result, cornerType, threshold, found)) return false;
    corner = found * 4;
    return true;
}
