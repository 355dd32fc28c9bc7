#include "tools/board/BoardPainter.h"
#include "tools/board/SyntheticBoard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using board::Fill;
using board::Outline;

namespace {

constexpr double kPi = 3.14159265358979323846;
const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);

Outline polygon(const std::vector<cv::Point2d>& corners) {
    Outline o;
    o.moveTo(corners[0]);
    for (size_t i = 1; i < corners.size(); ++i) o.lineTo(corners[i]);
    o.close();
    return o;
}

Outline circle(cv::Point2d c, double r) {
    Outline o;
    o.moveTo(c + cv::Point2d(r, 0));
    o.arc(c, 2 * kPi);
    return o;
}

// Copper on the side of the line through p opposite its unit normal n: a
// 200 px square with one side on the line, its others far off a small canvas.
Outline halfPlane(cv::Point2d p, cv::Point2d n) {
    const cv::Point2d t(-n.y, n.x);
    return polygon({p - 100 * t, p + 100 * t, p + 100 * t - 200 * n, p - 100 * t - 200 * n});
}

cv::Mat painted(const std::vector<Fill>& fills, bool antialiased, const cv::Matx23d& toCanvas = kIdentity,
                cv::Size size = cv::Size(64, 64)) {
    cv::Mat canvas(size, CV_8UC1, cv::Scalar(0));
    board::paintFills(fills, toCanvas, antialiased, canvas);
    return canvas;
}

// Where the profile through `from` along the unit axis `step` (a row or a
// column) crosses `level` between its first pair of pixel centres that
// straddle it, linearly interpolated; NaN when it does not.
cv::Point2d crossing(const cv::Mat& image, cv::Point from, cv::Point step, int count, double level) {
    for (int i = 0; i + 1 < count; ++i) {
        const cv::Point a = from + step * i, b = a + step;
        const double va = image.at<uchar>(a), vb = image.at<uchar>(b);
        if ((va - level) * (vb - level) <= 0 && va != vb) {
            const double t = (va - level) / (va - vb);
            return cv::Point2d(a) + cv::Point2d(step) * t;
        }
    }
    return cv::Point2d(NAN, NAN);
}

double coverage(const cv::Mat& image) { return cv::sum(image)[0] / 255.0; }

}  // namespace

// An antialiased straight edge reaches half coverage on the outline itself:
// a pixel's value is the share of its square on the copper side, which is
// one half exactly where the line passes through the pixel's centre. Every
// row (or column) across the edge crosses 127.5 within 0.1 px of the line,
// and its summed coverage puts the edge on the line.
TEST(BoardPainter, AntialiasedStraightEdgesCrossHalfCoverageOnTheOutline) {
    const double d = 1 / std::sqrt(2.0);
    const struct Case {
        const char* name;
        cv::Point2d p, n;  // a point of the edge, its normal out of the copper
    } cases[] = {
        {"vertical on a centre", {30.0, 32}, {1, 0}},      {"vertical a quarter on", {30.25, 32}, {1, 0}},
        {"vertical between centres", {30.5, 32}, {1, 0}},  {"vertical copper right", {29.71, 32}, {-1, 0}},
        {"horizontal", {32, 28.62}, {0, 1}},               {"horizontal copper below", {32, 33.1}, {0, -1}},
        {"45 degrees", {32.3, 31.9}, {d, d}},              {"45 degrees the other way", {31.8, 32.45}, {-d, d}},
        {"10 degrees off vertical", {31.2, 32}, {std::cos(0.1745), std::sin(0.1745)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = painted({{halfPlane(c.p, c.n), true}}, true);
        const bool rows = std::fabs(c.n.x) >= std::fabs(c.n.y);
        int measured = 0;
        double worst = 0, worstSum = 0;
        for (int k = 20; k <= 44; ++k) {
            const cv::Point from = rows ? cv::Point(8, k) : cv::Point(k, 8);
            const cv::Point2d at = crossing(image, from, rows ? cv::Point(1, 0) : cv::Point(0, 1), 48, 127.5);
            ASSERT_FALSE(std::isnan(at.x)) << "line " << k;
            worst = std::max(worst, std::fabs((at - c.p).dot(c.n)));
            // The profile's sum is the copper length of the line's pixel
            // strip, which a straight edge cuts at the strip's middle.
            const cv::Mat line = rows ? image(cv::Rect(8, k, 48, 1)) : image(cv::Rect(k, 8, 1, 48));
            const double copper = cv::sum(line)[0] / 255.0;
            const double run = line.at<uchar>(0) == 255 ? copper : 48 - copper;
            const cv::Point2d end = rows ? cv::Point2d(7.5 + run, k) : cv::Point2d(k, 7.5 + run);
            worstSum = std::max(worstSum, std::fabs((end - c.p).dot(c.n)));
            ++measured;
        }
        EXPECT_EQ(measured, 25);
        // Linear interpolation between centres of the box-filtered step is
        // off by up to 0.086 px (edge 0.21 px past a centre).
        EXPECT_LE(worst, 0.1);
        EXPECT_LE(worstSum, 0.01);
    }
}

// Circles and rings (a disc of laminate on a copper disc, as the fiducials
// and registration marks are drawn): the profiles through the centre cross
// half coverage at the radii, and the painted copper is the annulus's area
// (area minus drawn area over the perimeter is the mean edge offset).
TEST(BoardPainter, AntialiasedCirclesCrossHalfCoverageAtTheirRadius) {
    const struct Case {
        cv::Point2d c;
        double outer, inner;  // inner 0: a plain disc
    } cases[] = {{{31.37, 30.81}, 10.3, 0}, {{32.0, 32.0}, 20.0, 0}, {{31.5, 32.25}, 17.6, 9.2}, {{32.2, 31.6}, 4.4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outer);
        std::vector<Fill> fills{{circle(c.c, c.outer), true}};
        if (c.inner > 0) fills.push_back({circle(c.c, c.inner), false});
        const cv::Mat image = painted(fills, true);
        const double area = kPi * (c.outer * c.outer - c.inner * c.inner);
        const double perimeter = 2 * kPi * (c.outer + c.inner);
        EXPECT_LE(std::fabs(coverage(image) - area) / perimeter, 0.02);

        const cv::Point centre(cvRound(c.c.x), cvRound(c.c.y));
        const double dy = centre.y - c.c.y, dx = centre.x - c.c.x;
        // Each edge with the radius its outward profile starts from: the
        // centre, or the ring's middle for a ring's outer edge.
        std::vector<std::pair<double, double>> edges{{c.outer, c.inner > 0 ? (c.inner + c.outer) / 2 : 0.0}};
        if (c.inner > 0) edges.push_back({c.inner, 0.0});
        const int reach = static_cast<int>(c.outer) + 3;
        for (const auto& [r, from] : edges) {
            const double hx = std::sqrt(r * r - dy * dy), hy = std::sqrt(r * r - dx * dx);
            for (int side : {-1, 1}) {
                const cv::Point rowStart(cvRound(c.c.x + side * from), centre.y);
                const cv::Point columnStart(centre.x, cvRound(c.c.y + side * from));
                const cv::Point2d x = crossing(image, rowStart, cv::Point(side, 0), reach, 127.5);
                const cv::Point2d y = crossing(image, columnStart, cv::Point(0, side), reach, 127.5);
                EXPECT_NEAR(x.x, c.c.x + side * hx, 0.1) << "radius " << r << " row side " << side;
                EXPECT_NEAR(y.y, c.c.y + side * hy, 0.1) << "radius " << r << " column side " << side;
            }
        }
    }
}

// Binary fills take the pixels whose centres they cover. A rectangle with
// integer corners covers exactly its area, and two that abut share no pixel;
// a straight edge's copper/laminate crack is the half-integer nearest it, so
// over edge positions spread across a pixel the mean offset is zero; a disc
// covers its area on average over centre positions.
TEST(BoardPainter, BinaryFillsCoverThePixelCentresInside) {
    {
        const cv::Mat image = painted({{polygon({{10, 5}, {10, 15}, {20, 15}, {20, 5}}), true},
                                       {polygon({{20, 5}, {20, 15}, {30, 15}, {30, 5}}), true}},
                                      false);
        EXPECT_EQ(cv::countNonZero(image), 200);
        EXPECT_EQ(cv::countNonZero(image(cv::Rect(10, 5, 20, 10))), 200);
        cv::Mat one(64, 64, CV_8UC1, cv::Scalar(0));
        board::paintFills({{polygon({{10, 5}, {10, 15}, {20, 15}, {20, 5}}), true}}, kIdentity, false, one);
        board::paintFills({{polygon({{20, 5}, {20, 15}, {30, 15}, {30, 5}}), false}}, kIdentity, false, one);
        EXPECT_EQ(cv::countNonZero(one), 100) << "the second rectangle took pixels of the first";
    }
    double sum = 0, worst = 0;
    const int phases = 10;
    for (int i = 0; i < phases; ++i) {
        const double x0 = 30 + (i + 0.5) / phases;
        const cv::Mat image = painted({{halfPlane({x0, 32}, {1, 0}), true}}, false);
        for (int y = 24; y <= 40; ++y) {
            int last = -1;
            for (int x = 0; x < image.cols; ++x) {
                if (image.at<uchar>(y, x) != 0) last = x;
            }
            const double offset = last + 0.5 - x0;
            sum += offset / 17;
            worst = std::max(worst, std::fabs(offset));
        }
    }
    EXPECT_LE(worst, 0.5 + 1e-9);
    EXPECT_LE(std::fabs(sum / phases), 0.05);

    double meanOffset = 0;
    const double r = 10.3;
    for (int i = 0; i < phases; ++i) {
        const cv::Point2d c(31 + 0.1 * i + 0.03, 31 + 0.07 * i + 0.01);
        const cv::Mat image = painted({{circle(c, r), true}}, false);
        const double offset = (cv::countNonZero(image) - kPi * r * r) / (2 * kPi * r);
        EXPECT_LE(std::fabs(offset), 0.25) << "centre " << c;
        meanOffset += offset / phases;
    }
    EXPECT_LE(std::fabs(meanOffset), 0.05);
}

// Through the affines the generator draws with (the panel's rotation and
// the registration templates' scale), the painted copper keeps the
// transformed area: antialiased exactly, binary on average over phases.
TEST(BoardPainter, FillsThroughAnAffineKeepTheTransformedArea) {
    const struct Case {
        double angle, scale;
    } cases[] = {{0.3, 1.0}, {-0.006, 1.0}, {0.0, 2.0}, {0.7, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const double cs = std::cos(c.angle) * c.scale, sn = std::sin(c.angle) * c.scale;
        const std::vector<Fill> fills{{polygon({{0, 0}, {0, 14.3}, {21.7, 14.3}, {21.7, 0}}), true},
                                      {circle({10.2, 6.9}, 3.3), false}};
        const double area = (14.3 * 21.7 - kPi * 3.3 * 3.3) * c.scale * c.scale;
        const double perimeter = (2 * (14.3 + 21.7) + 2 * kPi * 3.3) * c.scale;
        const cv::Matx23d toCanvas(cs, -sn, 40.3, sn, cs, 20.6);
        EXPECT_LE(std::fabs(coverage(painted(fills, true, toCanvas, cv::Size(128, 128))) - area) / perimeter, 0.02);
        double mean = 0;
        for (int i = 0; i < 8; ++i) {
            cv::Matx23d moved = toCanvas;
            moved(0, 2) += i / 8.0;
            moved(1, 2) += i / 11.0;
            const cv::Mat image = painted(fills, false, moved, cv::Size(128, 128));
            mean += (cv::countNonZero(image) - area) / perimeter / 8;
        }
        EXPECT_LE(std::fabs(mean), 0.05);
    }
}

// The panel as generated (no blur, no noise): along the row through each
// fiducial's centre the gray profile crosses the mid level between copper
// and laminate where refToPanel puts the bullseye's three circles, at the
// online resolution and on a minified panel alike.
TEST(BoardPainter, PanelEdgesLieWhereTheAffinePutsTheOutlines) {
    for (int m : {1, 3}) {
        SCOPED_TRACE(m);
        board::BoardOptions o;
        o.seed = 7;
        o.units = 1;
        o.unitColumns = 2;
        o.unitRows = 2;
        o.defects = 0;
        o.noiseSigma = 0;
        o.blurSigma = 0;
        o.minification = m;
        const board::SyntheticBoard b = board::generateBoard(o);
        const cv::Mat& gray = b.panelGray;
        ASSERT_FALSE(b.model.fiducials.empty());
        double worst = 0;
        int measured = 0;
        for (const board::Fiducial& f : b.model.fiducials) {
            const cv::Matx23d& a = b.refToPanel;
            const cv::Point2d c(a(0, 0) * f.center.x + a(0, 1) * f.center.y + a(0, 2),
                                a(1, 0) * f.center.x + a(1, 1) * f.center.y + a(1, 2));
            const double scale = std::hypot(a(0, 0), a(1, 0));
            const cv::Point centre(cvRound(c.x), cvRound(c.y));
            const double dy = centre.y - c.y;
            const double copper = gray.at<uchar>(centre);
            for (int side : {-1, 1}) {
                // Disc edge, ring's inner edge, ring's outer edge, outward.
                const double radii[] = {0.36, 0.64, 1.0};
                const double gapMiddle = 0.5 * scale * f.radius, outside = 1.3 * scale * f.radius;
                const double lamGap = gray.at<uchar>(centre.y, cvRound(c.x + side * gapMiddle));
                const double lamOut = gray.at<uchar>(centre.y, cvRound(c.x + side * outside));
                ASSERT_GT(copper, lamGap + 40);
                cv::Point from = centre;
                for (double k : radii) {
                    const double r = k * scale * f.radius;
                    const double level = (copper + (k == 1.0 ? lamOut : lamGap)) / 2;
                    const int reach = cvRound(scale * f.radius * 0.3);
                    from = cv::Point(cvRound(c.x + side * (r - reach / 2.0)), centre.y);
                    const cv::Point2d at = crossing(gray, from, cv::Point(side, 0), reach, level);
                    ASSERT_FALSE(std::isnan(at.x)) << "radius " << k;
                    const double expected = c.x + side * std::sqrt(r * r - dy * dy);
                    worst = std::max(worst, std::fabs(at.x - expected));
                    ++measured;
                }
            }
        }
        EXPECT_EQ(measured, static_cast<int>(b.model.fiducials.size()) * 6);
        EXPECT_LE(worst, 0.1);
    }
}

// Under a local warp a straight outline bends with the warp: each column's
// summed coverage across a long warped edge puts the edge where the warped
// outline crosses that column, not on the chord between its warped corners.
TEST(BoardPainter, WarpedStraightEdgesFollowTheWarp) {
    const board::LocalWarp warp(3.0, cv::Size(64, 64), 5);
    const double y0 = 30.3;
    const std::vector<Fill> fills{{halfPlane({32, y0}, {0, 1}), true}};
    cv::Mat image(64, 64, CV_8UC1, cv::Scalar(0));
    board::paintFills(fills, kIdentity, warp, 1.0, true, image);
    double worst = 0, bend = 0;
    for (int x = 4; x < 60; ++x) {
        // The warped outline's height at column x, from a fine walk along it.
        double best = 1e9, y = 0;
        for (double xr = -10; xr < 74; xr += 0.005) {
            const cv::Point2d q = cv::Point2d(xr, y0) + warp.displacement({xr, y0});
            if (std::fabs(q.x - x) < best) best = std::fabs(q.x - x), y = q.y;
        }
        const double edge = cv::sum(image(cv::Rect(x, 0, 1, 64)))[0] / 255.0 - 0.5;
        worst = std::max(worst, std::fabs(edge - y));
        bend = std::max(bend, std::fabs(y - y0));
    }
    EXPECT_GT(bend, 0.5);  // the warp bends the edge measurably
    EXPECT_LE(worst, 0.05);
}
