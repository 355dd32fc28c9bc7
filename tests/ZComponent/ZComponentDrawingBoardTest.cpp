/*
 * Paints hand-built and labelled component records onto small images and checks which pixels
 * change. A board wraps the caller's cv::Mat and writes into those same pixels, so the tests read
 * their results from the original image. A record is a list of points with one flag each, which
 * together describe runs of pixels; in a transposed record the runs are vertical and the stored
 * width and height are swapped. Masks pick which components of an array are drawn or erased, while
 * a wrong size, type or point has to raise an exception.
 */
#include "ZComponent/ZComponentDrawingBoard.h"

#include "ZComponent/ZComponent.h"

#include "tests/ZComponent/ComponentTestUtil.h"

#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>

#include <functional>

namespace {


// pts needs two int columns, x then y, and flags one uchar for each row of pts. Nothing here
// checks that they agree.
ZComponentData record(cv::Size size, cv::Mat pts, cv::Mat flags, bool transposed) {
    return ZComponentData(size, pts, flags, 0, transposed);
}

const char* const boardCheck = "ZComponentDrawingBoard::checkImageSize";
// Calls to the singular drawComponent are expected to report this plural name as well; see the
// float board below.
const char* const paintCheck = "ZComponentDrawingBoard::drawComponents";

}  // namespace

TEST(ZComponentDrawingBoard, PaintsRunsOnTheCallersPixels) {
    cv::Mat image = cv::Mat::zeros(10, 10, CV_8U);
    ZComponentDrawingBoard board(image);
    // Flag 1 on (2, 3) opens a run that closes at the next point, (5, 3), so x = 2..5 gives 4
    // pixels. The 7 belongs to the closing point and must have no effect.
    board.drawComponent(record({10, 10}, (cv::Mat_<int>(2, 2) << 2, 3, 5, 3), (cv::Mat_<uchar>(2, 1) << 1, 7), false),
                        200);
    EXPECT_EQ(cv::countNonZero(image), 4);
    EXPECT_EQ(cv::countNonZero(image(cv::Rect(2, 3, 4, 1)) == 200), 4);

    // With transposed set, the pair is a run along y at fixed x: (4, 1) to (4, 6) covers 6 pixels
    // and crosses the earlier row run at (4, 3).
    board.drawComponent(record({10, 10}, (cv::Mat_<int>(2, 2) << 4, 1, 4, 6), (cv::Mat_<uchar>(2, 1) << 1, 0), true), 9);
    EXPECT_EQ(cv::countNonZero(image(cv::Rect(4, 1, 1, 6)) == 9), 6);
    EXPECT_EQ(image.at<uchar>(3, 4), 9);  // painted over the row run
    EXPECT_EQ(cv::countNonZero(image), 4 + 6 - 1);

    cv::Mat single = cv::Mat::zeros(4, 4, CV_8U);
    ZComponentDrawingBoard singleBoard(single);
    // Flag 0 makes a point a complete run of one pixel, with no closing point after it.
    singleBoard.drawComponent(record({4, 4}, (cv::Mat_<int>(1, 2) << 3, 2), (cv::Mat_<uchar>(1, 1) << 0), false), 255);
    EXPECT_EQ(cv::countNonZero(single), 1);
    EXPECT_EQ(single.at<uchar>(2, 3), 255);
    EXPECT_EQ(singleBoard.getBoard().data, single.data);
}

TEST(ZComponentDrawingBoard, EraseUndoesDrawForLabelledRecords) {
    const cv::Mat image = ctest::randomBinary(40, 50, 0.45, 8);
    for (int connectivity : {4, 8}) {
        ZComponentDataArray a;
        ZComponent::calcComponents(a, image, 0, connectivity);
        cv::Mat canvas = cv::Mat::zeros(image.size(), CV_8U);
        ZComponentDrawingBoard board(canvas);
        board.drawComponents(a, 255);
        // Equality holds only because the limit of 0 filters out no component and the image's
        // foreground has the same value, 255, that is painted.
        EXPECT_EQ(cv::norm(canvas, image, cv::NORM_INF), 0.0);
        for (int i = 0; i < a.size(); ++i) board.eraseComponent(a.at(i));
        EXPECT_EQ(cv::countNonZero(canvas), 0);
        // One component drawn, then erased.
        board.drawComponent(a.getMaxComponent(), 255);
        EXPECT_EQ(cv::countNonZero(canvas), a.getMaxComponent().getArea());
        // Most of these components are not on the canvas now; erasing them must simply leave
        // zeros.
        board.eraseComponents(a);
        EXPECT_EQ(cv::countNonZero(canvas), 0);
    }
}

TEST(ZComponentDrawingBoard, MaskedPainting) {
    // The areas match the canvas rows: component 1 has 5 pixels and fills row 1, which the row
    // checks below depend on.
    const ZComponentDataArray a = ctest::arrayOfAreas({3, 5, 2});
    cv::Mat canvas = cv::Mat::zeros(3, 5, CV_8U);
    ZComponentDrawingBoard board(canvas);
    board.drawComponents(a, cv::Mat::zeros(3, 1, CV_8U), 255);
    EXPECT_EQ(cv::countNonZero(canvas), 0);
    // Components 0 and 2 pass the mask, giving 3 + 2 = 5 pixels.
    board.drawComponents(a, (cv::Mat_<uchar>(3, 1) << 255, 0, 255), 255);
    EXPECT_EQ(cv::countNonZero(canvas), 5);
    EXPECT_EQ(cv::countNonZero(canvas.row(1)), 0);
    ZComponentDataArrayMask m(3);
    m.set(1, 255);
    board.drawComponents(a, m, 77);
    EXPECT_EQ(cv::countNonZero(canvas.row(1) == 77), 5);
    // The inverted mask selects components 0 and 2, so the 5 pixels left are those of component 1.
    board.eraseComponents(a, ~m);
    EXPECT_EQ(cv::countNonZero(canvas), 5);
    board.eraseComponents(a, m);
    EXPECT_EQ(cv::countNonZero(canvas), 0);
    expectZAssert([&] { board.drawComponents(a, cv::Mat::zeros(2, 1, CV_8U), 1); },
                    "compIdxs.size() == indexMask.size()", paintCheck);
}

TEST(ZComponentDrawingBoard, SizeAndTypeChecks) {
    cv::Mat image = cv::Mat::zeros(10, 10, CV_8U);
    ZComponentDrawingBoard board(image);
    const cv::Mat pt = (cv::Mat_<int>(1, 2) << 1, 1);
    const cv::Mat flag = (cv::Mat_<uchar>(1, 1) << 0);
    // A record from an image smaller than the board is accepted; only a larger one is refused.
    EXPECT_NO_THROW(board.drawComponent(record({5, 5}, pt, flag, false), 1));
    expectZAssert([&] { board.drawComponent(record({12, 5}, pt, flag, false), 1); },
                    "compDataImageSize.width <= drawingBoard.size().width", boardCheck);
    expectZAssert([&] { board.drawComponent(record({5, 11}, pt, flag, false), 1); },
                    "compDataImageSize.height <= drawingBoard.size().height", boardCheck);
    // An empty record paints nothing and passes the size check.
    EXPECT_NO_THROW(board.drawComponent(ZComponentData(), 1));

    cv::Mat wide = cv::Mat::zeros(20, 30, CV_8U);
    ZComponentDrawingBoard wideBoard(wide);
    // The swapped size is compared crosswise: width 20 against the board's 20 rows, height 30
    // against its 30 columns. The same numbers the other way round fail just below.
    EXPECT_NO_THROW(wideBoard.drawComponent(record({20, 30}, pt, flag, true), 1));
    expectZAssert([&] { wideBoard.drawComponent(record({30, 20}, pt, flag, true), 1); },
                    "compDataImageSize.width <= drawingBoard.size().height", boardCheck);
    expectZAssert([&] { wideBoard.drawComponent(record({20, 31}, pt, flag, true), 1); },
                    "compDataImageSize.height <= drawingBoard.size().width", boardCheck);

    // Size and point both fit this board, which leaves the element type as the only reason to
    // refuse.
    cv::Mat floats = cv::Mat::zeros(4, 4, CV_32F);
    ZComponentDrawingBoard floatBoard(floats);
    expectZAssert([&] { floatBoard.drawComponent(record({4, 4}, pt, flag, false), 1); },
                    "drawingBoard.type() == CV_8U", paintCheck);
}

TEST(ZComponentDrawingBoard, RunsOutsideTheBoardAreRefused) {
    // A hand-built record can claim a small image and still hold far points.
    cv::Mat image = cv::Mat::zeros(6, 6, CV_8U);
    ZComponentDrawingBoard board(image);
    const cv::Mat flag0 = (cv::Mat_<uchar>(1, 1) << 0);
    const cv::Mat flags = (cv::Mat_<uchar>(2, 1) << 1, 0);
    // Valid coordinates are 0..5, so x = 6 is the first column outside.
    EXPECT_THROW(board.drawComponent(record({6, 6}, (cv::Mat_<int>(1, 2) << 6, 0), flag0, false), 1), cv::Exception);
    EXPECT_THROW(board.drawComponent(record({6, 6}, (cv::Mat_<int>(1, 2) << 0, -1), flag0, false), 1), cv::Exception);
    // The run starts inside the board and only its closing point is far out, so checking start
    // points alone would miss it.
    EXPECT_THROW(board.drawComponent(record({6, 6}, (cv::Mat_<int>(2, 2) << 2, 1, 900, 1), flags, false), 1),
                 cv::Exception);
    EXPECT_THROW(board.drawComponent(record({6, 6}, (cv::Mat_<int>(2, 2) << 2, 1, 2, 6), flags, true), 1),
                 cv::Exception);
    // Two of the refused runs began inside the board, so this also shows that a run is checked as
    // a whole before its first pixel is written.
    EXPECT_EQ(cv::countNonZero(image), 0);
}
