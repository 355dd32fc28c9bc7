/*
 * Checks the smooth displacement field that bends a synthetic panel away from its pure affine,
 * first as a bare function and then in rendered pixels. The pixel test generates a flat and a bent
 * board, locates each registration ring by its gray centroid in both, and compares the measured
 * shift with the one the point mapping predicts.
 */
#include "tools/board/LocalWarp.h"
#include "tools/board/SyntheticBoard.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Seed, layout, defects and noise are fixed, so two boards built here differ in their options by
// the warp alone.
board::BoardOptions warpBoard(double warp) {
    board::BoardOptions o;
    o.seed = 4;
    o.units = 1;
    o.unitColumns = 2;
    o.unitRows = 2;
    o.defects = 0;
    o.noiseSigma = 0;
    o.localWarp = warp;
    return o;
}

// Centre of the copper (gray above the midpoint of laminate and copper) in a
// square around c.
cv::Point2d copperCentre(const cv::Mat& gray, cv::Point2d c, int half) {
    // The box has an odd side, 35 pixels for a half of 17, and must lie inside the image.
    const cv::Rect box(cvRound(c.x) - half, cvRound(c.y) - half, 2 * half + 1, 2 * half + 1);
    cv::Mat crop;
    gray(box).convertTo(crop, CV_64F);
    // Gray 180 weighs 80 and anything up to 100 weighs nothing, giving a subpixel centroid.
    // Without copper, m00 is zero and the NaN result fails the caller's comparison.
    cv::Mat weight = cv::max(crop - 100.0, 0.0);
    const cv::Moments m = cv::moments(weight);
    return cv::Point2d(box.x + m.m10 / m.m00, box.y + m.m01 / m.m00);
}

}  // namespace

TEST(LocalWarp, IsZeroByDefaultAndBoundedByItsAmplitude) {
    const board::LocalWarp none;
    EXPECT_EQ(none.displacement({100, 200}), cv::Point2d(0, 0));
    const board::LocalWarp warp(1.5, cv::Size(1900, 1000), 3);
    double largest = 0;
    for (double y = 0; y <= 1000; y += 50) {
        for (double x = 0; x <= 1900; x += 50) {
            const cv::Point2d d = warp.displacement({x, y});
            EXPECT_LE(std::fabs(d.x), 1.5);
            EXPECT_LE(std::fabs(d.y), 1.5);
            largest = std::max(largest, std::max(std::fabs(d.x), std::fabs(d.y)));
            // Smooth: a step of 50 pixels changes it by little.
            const cv::Point2d next = warp.displacement({x + 50, y});
            // At x = 1900 the neighbour lies at 1950, beyond the given size.
            EXPECT_LT(cv::norm(next - d), 0.2);
        }
    }
    // A field of zeros would pass every bound above.
    EXPECT_GT(largest, 0.5);
}

// The panel is drawn through the warp: each registration ring sits where
// refToOnlinePoint puts it, not where the affine alone would.
TEST(LocalWarp, PanelFollowsTheWarp) {
    const board::SyntheticBoard flat = board::generateBoard(warpBoard(0.0));
    const board::SyntheticBoard bent = board::generateBoard(warpBoard(3.0));
    EXPECT_EQ(board::refToOnlinePoint(flat, {300, 200}),
              cv::Point2d(flat.refToOnline(0, 0) * 300 + flat.refToOnline(0, 1) * 200 + flat.refToOnline(0, 2),
                          flat.refToOnline(1, 0) * 300 + flat.refToOnline(1, 1) * 200 + flat.refToOnline(1, 2)));
    double moved = 0;
    for (const cv::Point2d& c : bent.model.registrationCenters) {
        const cv::Point2d expected = board::refToOnlinePoint(bent, c) - board::refToOnlinePoint(flat, c);
        // Differencing cancels centroid bias common to both renderings.
        const cv::Point2d measured =
            copperCentre(bent.panelGray, board::refToOnlinePoint(bent, c), 17) -
            copperCentre(flat.panelGray, board::refToOnlinePoint(flat, c), 17);
        EXPECT_LT(cv::norm(measured - expected), 0.15) << c;
        moved = std::max(moved, cv::norm(expected));
    }
    // Fails if there are no rings or the warp barely moves them.
    EXPECT_GT(moved, 1.0);
}
