#include "learning/align/BoardCornerFinder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat brightRects(cv::Size size, std::initializer_list<cv::Rect> rects) {
    cv::Mat image(size, CV_8U, cv::Scalar(0));
    for (const cv::Rect& r : rects) image(r).setTo(255);
    return image;
}

// The rectangle of the worked example: top-left corner (400, 400), borders
// of 600 pixels, in an image whose sides are multiples of 4 so that the
// quarter-size copy of a mirrored image is the mirrored quarter-size copy.
cv::Mat exampleBoard() { return brightRects({1200, 1100}, {cv::Rect(400, 400, 600, 600)}); }

}  // namespace

TEST(BoardCornerFinder, WorkedExampleFindsTheTopLeftCornerOneColumnEarly) {
    cv::Point corner(-1, -1);
    ASSERT_TRUE(findBoardCorner(exampleBoard(), 0, 0.8f, corner));
    // At a quarter (99, 100) already sums 0.5 + 0.5 * 0.77 on an earlier ring than (100, 100).
    EXPECT_EQ(corner, cv::Point(396, 400));
}

TEST(BoardCornerFinder, EachTypeFindsItsOwnCornerOfTheRectangle) {
    // By the mirror symmetry of the example: outside the rectangle by one
    // quarter pixel along x, on its first or last white row along y.
    struct Row {
        int type;
        cv::Point corner;
    };
    const Row rows[] = {{0, {396, 400}}, {1, {1000, 400}}, {2, {1000, 996}}, {3, {396, 996}}};
    for (const Row& row : rows) {
        cv::Point corner(-1, -1);
        ASSERT_TRUE(findBoardCorner(exampleBoard(), row.type, 0.8f, corner)) << "type " << row.type;
        EXPECT_EQ(corner, row.corner) << "type " << row.type;
    }
}

TEST(BoardCornerFinder, MirroredImagesGiveTheMirroredCorner) {
    // Type t on an image mirrored towards its corner finds what type 0
    // finds on the original, mirrored at quarter resolution.
    struct Row {
        int type;
        int flipCode;  // cv::flip: 1 about the vertical axis, 0 about the horizontal, -1 both
    };
    const Row rows[] = {{1, 1}, {2, -1}, {3, 0}};
    const cv::Mat boards[] = {exampleBoard(),
                              brightRects({1600, 1200}, {cv::Rect(200, 300, 900, 700)}),
                              brightRects({1200, 1200}, {cv::Rect(500, 100, 600, 1000), cv::Rect(0, 800, 200, 400)})};
    for (const cv::Mat& board : boards) {
        cv::Point base;
        ASSERT_TRUE(findBoardCorner(board, 0, 0.8f, base));
        const cv::Point q = base / 4;
        const int C = board.cols / 4, R = board.rows / 4;
        for (const Row& row : rows) {
            cv::Mat mirrored;
            cv::flip(board, mirrored, row.flipCode);
            const cv::Point expected(row.flipCode != 0 ? C - 1 - q.x : q.x, row.flipCode != 1 ? R - 1 - q.y : q.y);
            cv::Point corner(-1, -1);
            ASSERT_TRUE(findBoardCorner(mirrored, row.type, 0.8f, corner)) << "type " << row.type;
            EXPECT_EQ(corner, expected * 4) << "type " << row.type << " on " << board.size();
        }
    }
}

TEST(BoardCornerFinder, EarlierRingWinsThenTheVerticalImageEdge) {
    struct Row {
        const char* what;
        cv::Point a, b;  // top-left corners of two 600 x 600 bright squares
        cv::Point expected;
    };
    const Row rows[] = {
        // Quarter positions (99, 400) and (399, 100): ring 499 both.
        {"same ring: nearer the left image edge", {400, 1600}, {1600, 400}, {396, 1600}},
        // (99, 400) on ring 499, (299, 100) on ring 399.
        {"earlier ring", {400, 1600}, {1200, 400}, {1196, 400}},
    };
    for (const Row& row : rows) {
        const cv::Mat image =
            brightRects({2400, 2400}, {cv::Rect(row.a, cv::Size(600, 600)), cv::Rect(row.b, cv::Size(600, 600))});
        cv::Point corner;
        ASSERT_TRUE(findBoardCorner(image, 0, 0.8f, corner)) << row.what;
        EXPECT_EQ(corner, row.expected) << row.what;
    }
}

TEST(BoardCornerFinder, UniformImagesHaveNoCorner) {
    for (int level : {0, 120, 255}) {
        cv::Point corner;
        EXPECT_FALSE(findBoardCorner(cv::Mat(800, 800, CV_8U, cv::Scalar(level)), 0, 0.8f, corner)) << level;
    }
}

TEST(BoardCornerFinder, UnknownCornerTypeIsFalseWhateverTheImage) {
    const cv::Mat images[] = {exampleBoard(), cv::Mat(), cv::Mat(400, 400, CV_8UC3, cv::Scalar(255, 0, 0))};
    for (int type : {4, -1, 17}) {
        for (const cv::Mat& image : images) {
            cv::Point corner(7, 7);
            EXPECT_FALSE(findBoardCorner(image, type, 0.8f, corner)) << type;
        }
    }
}

TEST(BoardCornerFinder, ImageTooSmallForTheTemplatesIsNotFound) {
    // The templates are 25 quarter pixels long: an image needs 100 (or 98,
    // which rounds to 25) full pixels both ways.
    const cv::Size sizes[] = {{0, 0}, {1, 1}, {2, 2}, {90, 400}, {400, 90}, {97, 400}, {400, 97}};
    for (const cv::Size& size : sizes) {
        cv::Mat image = size.area() > 0 ? brightRects(size, {cv::Rect(size.width / 2, size.height / 2, 1, 1)})
                                        : cv::Mat();
        cv::Point corner;
        bool found = true;
        EXPECT_NO_THROW(found = findBoardCorner(image, 0, 0.8f, corner)) << size;
        EXPECT_FALSE(found) << size;
    }
    cv::Point corner;
    EXPECT_NO_THROW(findBoardCorner(cv::Mat(100, 100, CV_8U, cv::Scalar(0)), 2, 0.8f, corner));
}

TEST(BoardCornerFinder, CornersAreMultiplesOfFourNearTheTrueCorner) {
    for (cv::Point tl : {cv::Point(401, 403), cv::Point(358, 517), cv::Point(622, 409)}) {
        const cv::Mat image = brightRects({1600, 1600}, {cv::Rect(tl, cv::Size(700, 700))});
        cv::Point corner;
        ASSERT_TRUE(findBoardCorner(image, 0, 0.8f, corner)) << tl;
        EXPECT_EQ(corner.x % 4, 0);
        EXPECT_EQ(corner.y % 4, 0);
        EXPECT_LE(std::abs(corner.x - tl.x), 8) << tl;
        EXPECT_LE(std::abs(corner.y - tl.y), 8) << tl;
    }
}

TEST(BoardCornerFinder, ShiftedAdditionMatchesTheDefinition) {
    cv::RNG rng(5);
    const cv::Point offsets[] = {{0, 0}, {4, -100}, {-100, 4}, {124, 3}, {3, 124}, {-7, -9}, {60, 50}, {-70, 0}};
    for (const cv::Point& offset : offsets) {
        cv::Mat acc(40, 50, CV_32F), response(30, 45, CV_32F);
        rng.fill(acc, cv::RNG::UNIFORM, -1, 1);
        rng.fill(response, cv::RNG::UNIFORM, -1, 1);
        cv::Mat expected = acc.clone();
        for (int y = 0; y < acc.rows; ++y) {
            for (int x = 0; x < acc.cols; ++x) {
                const int sx = x - offset.x, sy = y - offset.y;
                if (sx >= 0 && sx < response.cols && sy >= 0 && sy < response.rows) {
                    expected.at<float>(y, x) += 0.5f * response.at<float>(sy, sx);
                }
            }
        }
        addShiftedResult(acc, response, offset, 0.5f);
        EXPECT_LE(cv::norm(acc, expected, cv::NORM_INF), 1e-6) << offset;
    }
}
