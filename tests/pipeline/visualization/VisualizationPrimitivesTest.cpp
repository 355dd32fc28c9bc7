/*
 * Checks the drawing helpers pixel by pixel, reaching them through the probe. Most tests draw on a
 * small black image and compare the lit pixels with positions worked out by hand; the transform
 * tests compare the returned points directly. The margin is state of the Visualization object that
 * moves what is drawn, so tests that want simple numbers set it to 0 before drawing.
 */
#include "tests/pipeline/visualization/VisualizationProbe.h"
#include "tests/pipeline/visualization/VisualizationTestWindows.h"

#include "pipeline/records/WindowTransInfo.h"
#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Scalar kWhite(255, 255, 255);

// The only lit pixel of img.
cv::Point onlyPixel(const cv::Mat& img) {
    // cv::findNonZero takes one channel only, hence the gray copy. With nothing lit the result is
    // (-1, -1), so the caller's comparison fails as well instead of an empty list being indexed.
    cv::Mat gray;
    cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> lit;
    cv::findNonZero(gray, lit);
    EXPECT_EQ(lit.size(), 1u);
    return lit.empty() ? cv::Point(-1, -1) : lit[0];
}

}  // namespace

TEST(VisualizationPrimitives, MarginIs36AndCopiesCarryIt) {
    Visualization a;
    EXPECT_EQ(a.margin, 36.0f);
    // Moved off the default, since a fresh object already has 36 and an assignment that lost the
    // margin would go unnoticed.
    a.margin = 5.f;
    Visualization b;
    b = a;
    EXPECT_EQ(b.margin, 5.f);
}

// The source point p lands on the pixel nearest to (p + 0.5 + margin + offset) x scale.
TEST(VisualizationPrimitives, SourcePointsLandOnTheMarginAndScalePixel) {
    // Halves round away from zero: 36.5, 10.5 and 22.5 give 37, 11 and 23, where cvRound, which
    // rounds halves to even, would give 36, 10 and 22. The last case works out as (20 + 0.5 - 4.5)
    // x 0.5 = 8.
    struct Case {
        float margin, scale;
        cv::Point2f p, offset;
        cv::Point pixel;
    } cases[] = {
        {36.f, 16.f, {0, 0}, {0, 0}, {584, 584}},         // 36.5 x 16
        {36.f, 1.f, {0, 0}, {0, 0}, {37, 37}},            // 36.5 rounds away from zero
        {0.f, 3.f, {2, 1}, {1, 0.5f}, {11, 6}},           // 10.5 -> 11, 6 -> 6
        {10.f, 2.f, {0.25f, 0.75f}, {0, 0}, {22, 23}},    // 21.5 -> 22, 22.5 -> 23
        {0.f, 0.5f, {20, 40}, {-4.5f, 0}, {8, 20}},       // 8, 20.25
    };
    for (const Case& c : cases) {
        Visualization v;
        v.margin = c.margin;
        cv::Mat img = cv::Mat::zeros(700, 700, CV_8UC3);
        // A filled circle of radius 0 lights exactly one pixel, which shows where the centre
        // landed.
        VisualizationProbe(v).drawCircle(img, c.p, 0, -1, kWhite, c.scale, c.offset);
        EXPECT_EQ(onlyPixel(img), c.pixel) << "margin " << c.margin << " scale " << c.scale;
    }
}

TEST(VisualizationPrimitives, NegativeRadiusDrawsAsZero) {
    Visualization v;
    cv::Mat a = cv::Mat::zeros(100, 100, CV_8UC3);
    cv::Mat b = a.clone();
    // cv::circle refuses a negative radius, so it has to be raised to 0 first. The centre is 3 +
    // 0.5 + 36 = 39.5, which rounds to 40.
    VisualizationProbe(v).drawCircle(a, {3, 3}, -5, 1, kWhite, 1.f, {0, 0});
    VisualizationProbe(v).drawCircle(b, {3, 3}, 0, 1, kWhite, 1.f, {0, 0});
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    EXPECT_EQ(onlyPixel(a), cv::Point(40, 40));
}

TEST(VisualizationPrimitives, LineEndsAreMappedLikePoints) {
    Visualization v;
    v.margin = 0.f;
    cv::Mat img = cv::Mat::zeros(60, 60, CV_8UC3);
    VisualizationProbe(v).drawLine(img, {1, 2}, {9, 2}, 1, kWhite, 4.f, {0, 0});
    // Ends at (6, 10) and (38, 10): one row of 33 pixels.
    EXPECT_EQ(countColor(img, kWhite), 33);
    // The count would also hold for a row shifted sideways, so both ends are checked too.
    EXPECT_EQ(img.at<cv::Vec3b>(10, 6), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(img.at<cv::Vec3b>(10, 38), cv::Vec3b(255, 255, 255));
}

TEST(VisualizationPrimitives, ContourDrawsDotsSegmentsAndLargerEnds) {
    Visualization v;
    v.margin = 0.f;
    const cv::Scalar line(0, 0, 200), point(0, 200, 0);
    VisualizationProbe probe(v);

    // An empty list draws nothing.
    cv::Mat empty = cv::Mat::zeros(50, 50, CV_8UC3);
    probe.drawContour(empty, {}, line, point, 1.f, {0, 0});
    // Viewed as one channel, because cv::countNonZero does not accept three.
    EXPECT_EQ(cv::countNonZero(empty.reshape(1)), 0);

    // One point: only dots, the largest of radius 3.
    cv::Mat single = cv::Mat::zeros(50, 50, CV_8UC3);
    probe.drawContour(single, {{20, 20}}, line, point, 1.f, {0, 0});
    cv::Mat disc3 = cv::Mat::zeros(50, 50, CV_8UC3);
    // 20 + 0.5 rounds up to 21. An exact match also proves that no pixel of the line colour is
    // drawn for a single point.
    cv::circle(disc3, {21, 21}, 3, point, -1, cv::LINE_8);
    EXPECT_EQ(cv::norm(single, disc3, cv::NORM_INF), 0.0);

    // Three points along a row: segment pixels between the dots, radius 3 at
    // the ends and radius 2 at the middle point.
    cv::Mat three = cv::Mat::zeros(50, 80, CV_8UC3);
    // The dots land at x 6, 36 and 66 on row 21.
    probe.drawContour(three, {{5, 20}, {35, 20}, {65, 20}}, line, point, 1.f, {0, 0});
    auto at = [&](int x, int y) { return three.at<cv::Vec3b>(y, x); };
    // x 20 lies clear of the dots, which reach x 9 from the left and x 34 from the right.
    EXPECT_EQ(at(20, 21), cv::Vec3b(0, 0, 200));  // segment
    EXPECT_EQ(at(50, 21), cv::Vec3b(0, 0, 200));
    EXPECT_EQ(at(6, 24), cv::Vec3b(0, 200, 0));   // 3 below the first point
    EXPECT_EQ(at(66, 24), cv::Vec3b(0, 200, 0));  // 3 below the last point
    EXPECT_EQ(at(36, 23), cv::Vec3b(0, 200, 0));  // 2 below the middle point
    EXPECT_EQ(at(36, 24), cv::Vec3b(0, 0, 0));    // but not 3
}

TEST(VisualizationPrimitives, TransformByMatrix) {
    Visualization v;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 2, 0.5, 3, -1, 1, 4);
    // x is 2 x 1 + 0.5 x 2 + 3 = 6 and y is -1 x 1 + 1 x 2 + 4 = 5.
    EXPECT_EQ(VisualizationProbe(v).transform(cv::Point2f(1, 2), m), cv::Point2f(6, 5));
    const cv::Mat rotation = (cv::Mat_<double>(2, 3) << 0, -1, 10, 1, 0, 0);
    EXPECT_EQ(VisualizationProbe(v).transform(cv::Point2f(1, 2), rotation), cv::Point2f(8, 1));
}

TEST(VisualizationPrimitives, TransformByMatrixNeedsA2x3DoubleMatrix) {
    Visualization v;
    const cv::Mat square = cv::Mat::eye(3, 3, CV_64F);
    const cv::Mat single = cv::Mat::zeros(2, 3, CV_32F);
    // The first matrix has the wrong shape and the second the wrong element type.
    for (const cv::Mat& m : {square, single})
        expectZAssert([&] { VisualizationProbe(v).transform(cv::Point2f(1, 2), m); },
                      "m.rows == 2 && m.cols == 3 && m.type() == CV_64FC1", "Visualization::transform");
}

TEST(VisualizationPrimitives, TransformByWindowMapsWindowLocalPointsOnline) {
    Visualization v;
    const WindowTransInfo w = shiftedWindow(cv::Rect2f(10, 20, 30, 30), cv::Point2f(5, -3));
    // The window's origin is added first, giving (11, 21), then the shift of (5, -3).
    EXPECT_EQ(VisualizationProbe(v).transform(cv::Point2f(1, 1), w), cv::Point2f(16, 18));
    EXPECT_EQ(VisualizationProbe(v).transform(cv::Point2f(0, 0), w), w.corners[0]);
}
