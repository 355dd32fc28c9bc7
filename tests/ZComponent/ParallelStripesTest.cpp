/*
 * Compares the striped matrix operations with plain OpenCV calls or hand-written matrices. Bodies
 * are driven directly, through runBody with a fixed 3 as their last argument, and the zcv
 * functions are called on the same inputs. The shapes include some with fewer rows or columns than
 * stripes, and regions cut from larger matrices, where rows do not follow each other in memory.
 * The last test goes on to component extraction on a large image and checks it against OpenCV's
 * own labelling.
 */
#include "ZComponent/Impl/ParallelStripes.h"
#include "ZComponent/Impl/parallelCloneBody.h"
#include "ZComponent/Impl/parallelConnectedComponentsLabelingBody.h"
#include "ZComponent/Impl/parallelCopyMakeBorderBody.h"
#include "ZComponent/Impl/parallelCreateMatBody.h"
#include "ZComponent/Impl/parallelTransposeBody.h"
#include "ZComponent/Impl/parallelTransposeMakeBorderBody.h"
#include "ZComponent/ZComponent.h"
#include "ZComponent/ZComponentDrawingBoard.h"

#include "tests/ZComponent/ComponentTestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

template <class Body>
cv::Mat runBody(Body& body) {
    // parallel_for_ returns after all of the range has been processed, so result() is read from
    // finished output. The -1.0 leaves the grouping of the range to OpenCV.
    cv::parallel_for_(body.range(), body, -1.0);
    return body.result();
}

// Size and type are compared first because cv::norm throws when they differ. NORM_INF is the
// largest absolute difference, so 0 means equal in every element.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

// BORDER_ISOLATED matters for regions: without it copyMakeBorder would fill the border from the
// parent matrix's neighbouring pixels instead of with zeros.
cv::Mat sequentialBorder(const cv::Mat& src) {
    cv::Mat dst;
    cv::copyMakeBorder(src, dst, 1, 1, 1, 1, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::Scalar(0));
    return dst;
}

cv::Mat randomBytes(int rows, int cols, unsigned seed) {
    cv::Mat m(rows, cols, CV_8U);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 1, 256);  // nonzero, so a missed pixel shows
    return m;
}

}  // namespace

TEST(ParallelStripes, WorkedExamples) {
    const cv::Mat src = (cv::Mat_<uchar>(2, 3) << 1, 2, 3, 4, 5, 6);
    const cv::Mat border = (cv::Mat_<uchar>(4, 5) << 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(same(zcv::parallelCopyMakeBorder(src), border));
    parallelCopyMakeBorderBody striped(src, 3);
    EXPECT_TRUE(same(runBody(striped), border));
    const cv::Mat transposedBorder = (cv::Mat_<uchar>(5, 4) << 0, 0, 0, 0, 0, 1, 4, 0, 0, 2, 5, 0, 0, 3, 6, 0, 0, 0, 0, 0);
    EXPECT_TRUE(same(zcv::parallelTransposeMakeBorder(src), transposedBorder));
    const cv::Mat centre = (cv::Mat_<uchar>(3, 3) << 0, 0, 0, 0, 9, 0, 0, 0, 0);
    EXPECT_TRUE(same(zcv::parallelTransposeMakeBorder((cv::Mat_<uchar>(1, 1) << 9)), centre));
    // The fill value is narrowed to a byte: 300 - 256 = 44. The -2 used with parallelCreateMatBody
    // below becomes 254 in the same way.
    EXPECT_TRUE(same(zcv::parallelCreateMat(cv::Size(4, 2), 300), cv::Mat(2, 4, CV_8U, cv::Scalar(44))));
}

TEST(ParallelStripes, StripedBodiesEqualSequentialResults) {
    // Row and column counts 1, 2 and 4 leave a stripe empty; others split unevenly.
    const cv::Size sizes[] = {{1, 1}, {3, 2}, {4, 4}, {2, 1}, {1, 5}, {5, 7}, {64, 33}, {129, 100}, {7, 1}};
    unsigned seed = 1;
    for (const cv::Size& s : sizes) {
        const cv::Mat src = randomBytes(s.height, s.width, seed++);
        // The region starts at column 2, row 1 of a larger nonzero matrix. Code that treats the
        // rows as one block, or reads past their ends, picks up foreign nonzero bytes and fails
        // the comparison.
        const cv::Mat roi = randomBytes(s.height + 3, s.width + 5, seed++)(cv::Rect(2, 1, s.width, s.height));
        for (const cv::Mat& input : {src, roi}) {
            SCOPED_TRACE(testing::Message() << s << (input.data == src.data ? " whole" : " roi"));
            cv::Mat transposed;
            cv::transpose(input, transposed);
            parallelCloneBody clone(input, 3);
            EXPECT_TRUE(same(runBody(clone), input));
            parallelCopyMakeBorderBody border(input, 3);
            EXPECT_TRUE(same(runBody(border), sequentialBorder(input)));
            parallelTransposeBody transpose(input, 3);
            EXPECT_TRUE(same(runBody(transpose), transposed));
            EXPECT_TRUE(same(zcv::parallelTranspose(input), transposed));
            parallelTransposeMakeBorderBody transposeBorder(input, 3);
            EXPECT_TRUE(same(runBody(transposeBorder), sequentialBorder(transposed)));
            EXPECT_TRUE(same(zcv::parallelClone(input), input));
            EXPECT_TRUE(same(zcv::parallelCopyMakeBorder(input), sequentialBorder(input)));
            parallelCreateMatBody create(s, -2, 3);
            EXPECT_TRUE(same(runBody(create), cv::Mat(s, CV_8U, cv::Scalar(254))));
        }
    }
}

TEST(ParallelStripes, LabellingRestartsInEveryStripe) {
    cv::Mat image = cv::Mat::zeros(6, 5, CV_8U);
    image.col(2).setTo(255);
    // The call prints, so capturing has to begin before it. The column touches all rows, yet keeps
    // label 1 from top to bottom because numbering starts again in each stripe.
    testing::internal::CaptureStdout();
    const cv::Mat labels = zcv::parallelConnectedComponentsLabeling(image);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n2\n2\n");
    ASSERT_EQ(labels.type(), CV_32S);
    cv::Mat expected = cv::Mat::zeros(6, 5, CV_32S);
    expected.col(2).setTo(1);
    EXPECT_TRUE(same(labels, expected));
}

TEST(ZComponentLong, TwentyMillionPixelsTakeTheStripedPath) {
    // 1,000 x 20,000 pixels: the striped border copy; 999 x 20,020 is just below.
    cv::Mat image = cv::Mat::zeros(1000, 20000, CV_8U);
    cv::RNG rng(3);
    for (int i = 0; i < 3000; ++i) {
        const cv::Rect r(rng.uniform(0, 19990), rng.uniform(0, 990), rng.uniform(1, 10), rng.uniform(1, 10));
        image(r).setTo(255);
    }
    // The random rectangles end at x = 19997 and y = 997 at the latest. This row and column bring
    // foreground to the right and bottom edges as well.
    image(cv::Rect(0, 0, 20000, 1)).setTo(255);
    image(cv::Rect(19999, 0, 1, 1000)).setTo(255);
    EXPECT_TRUE(same(zcv::parallelCopyMakeBorder(image), sequentialBorder(image)));
    // One row less gives 19,980,000 pixels, under the limit, and makes the input a region with a
    // foreground pixel just below it.
    const cv::Mat below = image(cv::Rect(0, 0, 20000, 999));
    EXPECT_TRUE(same(zcv::parallelCopyMakeBorder(below), sequentialBorder(below)));

    ZComponentDataArray a;
    ZComponent::calcComponents(a, image, 0, 8);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(image, labels, stats, centroids, 8, CV_32S);
    // OpenCV counts the background as label 0, hence n - 1 and the loop over stats from 1.
    ASSERT_EQ(a.size(), n - 1);
    cv::Mat canvas = cv::Mat::zeros(image.size(), CV_8U);
    ZComponentDrawingBoard board(canvas);
    board.drawComponents(a, 255);
    EXPECT_TRUE(same(canvas, image));
    std::vector<int> ours, theirs;
    for (int i = 0; i < a.size(); ++i) ours.push_back(a.getCompAreas().at<int>(i));
    for (int l = 1; l < n; ++l) theirs.push_back(stats.at<int>(l, cv::CC_STAT_AREA));
    // The two sides may number components differently, so areas are compared as sorted lists.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
}
