#include "foundation/contour/ContourTrace.h"

namespace {

// Moore neighbourhood, up first, then clockwise on screen (y points down).
const cv::Point kOffsets[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// One Moore step from p: tries the neighbours counter-clockwise from dir - 1
// and takes the first set one; dir then points back to p. False when none of
// the eight neighbours is set (an isolated pixel).
bool nextBoundaryPixel(const cv::Mat& image, const cv::Point& p, int& dir, cv::Point& next) {
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    for (int tries = 0; tries < 8; ++tries) {
        dir = dir == 0 ? 7 : dir - 1;
        const cv::Point candidate = p + kOffsets[dir];
        if (!bounds.contains(candidate) || image.at<uchar>(candidate) == 0) continue;
        dir = dir + 4 > 7 ? dir - 4 : dir + 4;
        next = candidate;
        return true;
    }
    return false;
}

// Walks from start until it meets a marked pixel, marking what it visits.
std::vector<cv::Point> trace(const cv::Mat& image, cv::Mat& traced, cv::Point start, int dir) {
    std::vector<cv::Point> contour{start};
    cv::Point p = start;
    cv::Point next;
    while (nextBoundaryPixel(image, p, dir, next) && traced.at<uchar>(next) == 0) {
        contour.push_back(next);
        traced.at<uchar>(next) = 255;
        p = next;
    }
    return contour;
}

}  // namespace

std::vector<std::vector<cv::Point>> traceContours(const cv::Mat& image, std::vector<int>& ids) {
    ids.clear();
    std::vector<std::vector<cv::Point>> contours;
    if (image.type() != CV_8UC1) return contours;

    cv::Mat traced = cv::Mat::zeros(image.size(), CV_8U);
    int componentId = -1;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* row = image.ptr<uchar>(y);
        const uchar* marks = traced.ptr<uchar>(y);
        bool previousSet = false;
        for (int x = 0; x + 1 < image.cols; ++x) {
            const bool set = row[x] != 0;
            if (set && !previousSet && marks[x] == 0) {
                // A left edge not yet traced: a new outer boundary.
                ++componentId;
                ids.push_back(componentId);
                traced.at<uchar>(y, x) = 255;
                contours.push_back(trace(image, traced, cv::Point(x, y), 6));
            }
            previousSet = set;
            if (row[x + 1] == 0 && previousSet && marks[x] == 0) {
                // A right edge not yet traced, such as the rim of a hole.
                ids.push_back(componentId);
                contours.push_back(trace(image, traced, cv::Point(x, y), 2));
            }
        }
    }
    return contours;
}
