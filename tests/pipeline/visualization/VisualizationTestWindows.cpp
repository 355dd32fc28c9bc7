/*
 * Builds shifted windows and contours and counts pixels of one colour, so that the visualization
 * tests can set up input and check images in few lines.
 */
#include "tests/pipeline/visualization/VisualizationTestWindows.h"

#include "tests/support/AffineTestRegistrator.h"

WindowTransInfo shiftedWindow(const cv::Rect2f& refRect, cv::Point2f shift) {
    WindowTransInfo w;
    w.valid = true;
    // The test mapper takes online to reference: ref = online - shift.
    w.setRefRect(refRect, AffineTestRegistrator::translation(-shift));
    return w;
}

CEL celOf(const std::vector<cv::Point2f>& points) {
    CEL c;
    for (const cv::Point2f& p : points) c.points.push_back(CELPoint(p));
    return c;
}

int countColor(const cv::Mat& img, const cv::Scalar& color) {
    cv::Mat mask;
    // Both bounds are the same colour, so only exact matches count.
    cv::inRange(img, color, color, mask);
    return cv::countNonZero(mask);
}
