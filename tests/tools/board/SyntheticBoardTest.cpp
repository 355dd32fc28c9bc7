#include "tools/board/BoardPainter.h"
#include "tools/board/LearnSetBuilder.h"
#include "tools/board/SyntheticBoard.h"

#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "tests/support/DataSetCompare.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using board::BoardOptions;
using board::SyntheticBoard;

namespace {

// A small board: one unit of 2 x 2 windows covers every recipe.
BoardOptions smallBoard(uint32_t seed) {
    BoardOptions o;
    o.seed = seed;
    o.units = 1;
    o.unitColumns = 2;
    o.unitRows = 2;
    return o;
}

const SyntheticBoard& sharedBoard() {
    static const SyntheticBoard b = board::generateBoard(smallBoard(5));
    return b;
}

cv::Point2d apply(const cv::Matx23d& m, cv::Point2d p) {
    return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}

std::vector<cv::Point2f> positions(const RefCEL& c) {
    std::vector<cv::Point2f> out;
    for (const RefCELPoint& p : c.points) out.push_back(p.pos);
    return out;
}

}  // namespace

TEST(SyntheticBoard, WrittenBoardLoadsBackEqualThroughTheAccessors) {
    const SyntheticBoard& b = sharedBoard();
    const TempFolder dir("orvalis_board");
    std::string error;
    ASSERT_TRUE(board::writeBoard(b, dir.string(), &error)) << error;

    const PCBOfflineDataRef ref = LearnSetFolder::open((dir / "learnset").string(), &error);
    ASSERT_TRUE(ref.valid()) << error;
    EXPECT_EQ(ref.id, board::kStationId);
    PCBLearnOfflineDataAccessor accessor(ref);
    ASSERT_TRUE(accessor.valid());
    EXPECT_TRUE(accessor.getCCDCalibrationInfo()->loaded);
    EXPECT_TRUE(accessor.getBoardInfo()->loaded);
    EXPECT_EQ(accessor.getBoardInfo()->windows.size(), 4u);
    expectEqualDataSets(*b.learnSet.impl, *ref.impl);

    EXPECT_TRUE(sameImage(cv::imread((dir / "panel.png").string(), cv::IMREAD_UNCHANGED), b.panel));
    EXPECT_TRUE(sameImage(cv::imread((dir / "panel_gray.png").string(), cv::IMREAD_UNCHANGED), b.panelGray));
    std::ifstream in(dir / "truth.json");
    const nlohmann::json truth = nlohmann::json::parse(in);
    ASSERT_EQ(truth["defects"].size(), b.defects.size());
    EXPECT_EQ(truth["refToOnline"][2].get<double>(), b.refToOnline(0, 2));
}

TEST(SyntheticBoard, SameSeedSameBoardOtherSeedOtherBoard) {
    const SyntheticBoard again = board::generateBoard(smallBoard(5));
    const SyntheticBoard other = board::generateBoard(smallBoard(6));
    EXPECT_TRUE(sameImage(again.panel, sharedBoard().panel));
    expectEqualDataSets(*sharedBoard().learnSet.impl, *again.learnSet.impl);
    EXPECT_FALSE(sameImage(other.panel, sharedBoard().panel));
}

TEST(SyntheticBoard, ImagesHaveTheDocumentedTypesAndSizes) {
    const SyntheticBoard& b = sharedBoard();
    const PCBOfflineDataImpl& d = *b.learnSet.impl;
    EXPECT_EQ(b.panel.type(), CV_8UC3);
    EXPECT_EQ(b.panelGray.type(), CV_8UC1);
    EXPECT_EQ(b.panel.size(), b.panelGray.size());
    EXPECT_EQ(d.referenceImage.image.type(), CV_8UC1);
    EXPECT_EQ(d.referenceImage.image.size(), b.model.size);
    EXPECT_EQ(d.criticalImage.image.size(), b.model.size);
    double lo = 0, hi = 0;
    cv::minMaxLoc(d.referenceImage.image, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    EXPECT_EQ(cv::countNonZero((d.referenceImage.image > 0) & (d.referenceImage.image < 255)), 0);
}

// Every contour is closed, spaced 1.5 px along the outline (chords across a
// corner are shorter, the last step may be), and runs with the conductor on
// its left: one pixel to the left is copper in the reference image, one to
// the right laminate.
TEST(SyntheticBoard, ContoursAreClosedSpacedAndConductorLeft) {
    const PCBOfflineDataImpl& d = *sharedBoard().learnSet.impl;
    const cv::Mat& ref = d.referenceImage.image;
    size_t points = 0, leftCopper = 0, rightLaminate = 0;
    for (const LearnWindow& w : d.board.windows) {
        ASSERT_FALSE(w.cels.cels.empty());
        for (const RefCEL& c : w.cels.cels) {
            ASSERT_GE(c.points.size(), 8u);
            EXPECT_EQ(c.points.front().pos, c.points.back().pos);
            float length = 0.f;
            for (size_t i = 0; i + 1 < c.points.size(); ++i) {
                const float step = static_cast<float>(cv::norm(c.points[i + 1].pos - c.points[i].pos));
                EXPECT_LE(step, 1.5f + 1e-3f);
                // Only the closing step may be short; chords across a corner are at least 1.5 / sqrt(2).
                if (i + 2 < c.points.size()) {
                    EXPECT_GE(step, 1.06f) << "at point " << i;
                }
                length += step;
            }
            EXPECT_NEAR(c.length, length, 1e-2);
            for (const RefCELPoint& p : c.points) {
                EXPECT_NEAR(cv::norm(p.dir), 1.0, 1e-4);
                const cv::Point2f at = p.pos + cv::Point2f(w.rect.x, w.rect.y);
                const cv::Point2f left(p.dir.y, -p.dir.x);
                const cv::Point l(cvRound(at.x + 1.5f * left.x), cvRound(at.y + 1.5f * left.y));
                const cv::Point r(cvRound(at.x - 1.5f * left.x), cvRound(at.y - 1.5f * left.y));
                ++points;
                leftCopper += ref.at<uchar>(l) == 255;
                rightLaminate += ref.at<uchar>(r) == 0;
            }
        }
    }
    EXPECT_GT(points, 1000u);
    EXPECT_GE(leftCopper, points * 99 / 100);
    EXPECT_GE(rightLaminate, points * 99 / 100);
}

// Against the contour finder on the rendered reference: each contour has a
// finder contour of the same place, size and orientation (outer borders and
// holes alike), and every point lies within a pixel of the finder's border.
TEST(SyntheticBoard, ContoursAgreeWithTheContourFinder) {
    const PCBOfflineDataImpl& d = *sharedBoard().learnSet.impl;
    for (const LearnWindow& w : d.board.windows) {
        const cv::Rect rect(w.rect);
        std::vector<std::vector<cv::Point>> found;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(d.referenceImage.image(rect).clone(), found, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
        ASSERT_EQ(found.size(), w.cels.cels.size()) << "window at " << rect;

        cv::Mat border(rect.size(), CV_8UC1, cv::Scalar(255));
        for (const auto& f : found) {
            for (const cv::Point& p : f) border.at<uchar>(p) = 0;
        }
        cv::Mat distance;
        cv::distanceTransform(border, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);

        for (const RefCEL& c : w.cels.cels) {
            const std::vector<cv::Point2f> pts = positions(c);
            const cv::Rect2f box = cv::boundingRect(pts);
            const double area = cv::contourArea(pts, true);
            int best = -1;
            double bestOverlap = 0;
            for (size_t i = 0; i < found.size(); ++i) {
                const cv::Rect2f fb = cv::boundingRect(found[i]);
                const double overlap = (box & fb).area() / (box | fb).area();
                if (overlap > bestOverlap) {
                    bestOverlap = overlap;
                    best = static_cast<int>(i);
                }
            }
            ASSERT_GE(best, 0);
            EXPECT_GT(bestOverlap, 0.8);
            const double foundArea = cv::contourArea(found[best], true);
            EXPECT_EQ(area < 0, foundArea < 0) << "orientation at " << box;
            // The finder traces pixel centres, up to a pixel and a half off the true edge.
            EXPECT_NEAR(std::fabs(area), std::fabs(foundArea), 2.0 * c.length);
            for (const cv::Point2f& p : pts) {
                EXPECT_LE(distance.at<float>(cvRound(p.y), cvRound(p.x)), 1.5f) << p;
            }
        }
    }
}

// Keys ascend along their contour and name one control point each; every
// feature's control points are among the window's.
TEST(SyntheticBoard, KeysAndControlPointsAgree) {
    const PCBOfflineDataImpl& d = *sharedBoard().learnSet.impl;
    std::set<int> types;
    for (const LearnWindow& w : d.board.windows) {
        size_t n = 0;
        for (const RefCEL& c : w.cels.cels) {
            for (size_t k = 0; k < c.keys.size(); ++k) {
                const RefCELIndex& key = c.keys[k];
                ASSERT_GE(key.index, 0);
                ASSERT_LT(static_cast<size_t>(key.index) + 1, c.points.size());
                EXPECT_GE(key.t, 0.f);
                EXPECT_LT(key.t, 1.f);
                if (k > 0) {
                    const RefCELIndex& prev = c.keys[k - 1];
                    EXPECT_TRUE(prev.index < key.index || (prev.index == key.index && prev.t < key.t));
                }
                const cv::Point2f a = c.points[key.index].pos, b = c.points[key.index + 1].pos;
                const cv::Point2f at = a + (b - a) * key.t + cv::Point2f(w.rect.x, w.rect.y);
                ASSERT_LT(n, w.ctrlPoints.size());
                EXPECT_NEAR(w.ctrlPoints[n].x, at.x, 1e-3);
                EXPECT_NEAR(w.ctrlPoints[n].y, at.y, 1e-3);
                ++n;
            }
        }
        EXPECT_EQ(n, w.ctrlPoints.size());
        for (const LearnFeature& f : w.features) {
            types.insert(f.type * 100 + f.subtype);
            ASSERT_FALSE(f.ctrlPoints.empty());
            for (const PointKey& p : f.ctrlPoints) {
                EXPECT_NE(std::find(w.ctrlPoints.begin(), w.ctrlPoints.end(), p), w.ctrlPoints.end());
            }
            if (f.type == 120) {
                ASSERT_TRUE(f.linePoints.size() == 2 || f.linePoints.size() == 4);
                EXPECT_GT(f.nominalWidth, 0.f);
            }
            if (f.subtype == 16) {
                EXPECT_GT(f.size, 10.f);
                EXPECT_LT(f.size, 100.f);
                EXPECT_EQ(f.padFlags, std::vector<int>{1});
            }
        }
    }
    // Lines, round pads and pad arcs, square and polygon pads, connections, plane clearances.
    for (int t : {12012, 4016, 16016, 4004, 4008, 8000}) EXPECT_TRUE(types.count(t)) << t;
}

// The learn set frames: registration templates at `scale` times the
// reference resolution, everything else at the reference resolution.
TEST(SyntheticBoard, RegistrationTemplatesAreDrawnAtTheRegistrationScale) {
    const SyntheticBoard& b = sharedBoard();
    const PCBOfflineDataImpl& d = *b.learnSet.impl;
    const int s = b.model.options.scale;
    ASSERT_EQ(d.registrationTargets.targets.size(), d.board.windows.size());
    for (const RefTarget& t : d.registrationTargets.targets) {
        cv::Mat small;
        cv::resize(t.templateImage, small, cv::Size(), 1.0 / s, 1.0 / s, cv::INTER_AREA);
        const cv::Rect at(t.refLoc.x / s, t.refLoc.y / s, small.cols, small.rows);
        const cv::Mat crop = d.referenceImage.image(at);
        const double share = cv::countNonZero(crop) / static_cast<double>(crop.total());
        EXPECT_GT(share, 0.05);
        EXPECT_LT(share, 0.95);
        cv::Mat diff;
        cv::absdiff(small, crop, diff);
        EXPECT_LT(cv::mean(diff)[0], 12.0) << "target at " << t.refLoc;
    }
    for (const CornerTarget& t : d.referenceTargets.targets.cornerTargets) {
        EXPECT_TRUE(sameImage(t.image, d.referenceImage.image(cv::Rect(t.loc, t.image.size()))));
    }
    EXPECT_EQ(d.referenceTargets.targets.cornerTargets.size(), 4u);
    EXPECT_EQ(d.referenceTargets.targets.type1Targets.size() + d.referenceTargets.targets.type2Targets.size(),
              b.model.fiducials.size());
}

// The panel shows the board through refToPanel: every fiducial's bullseye
// (copper centre, laminate ring gap, copper ring) sits where the affine puts it.
TEST(SyntheticBoard, PanelFollowsTheRecordedAffine) {
    const SyntheticBoard& b = sharedBoard();
    for (const board::Fiducial& f : b.model.fiducials) {
        const double r = f.radius;
        auto gray = [&](cv::Point2d refPoint) {
            const cv::Point2d p = apply(b.refToPanel, refPoint);
            return static_cast<int>(b.panelGray.at<uchar>(cvRound(p.y), cvRound(p.x)));
        };
        const int centre = gray(f.center);
        const int gap = gray(f.center + cv::Point2d(0.5 * r, 0));
        const int ring = gray(f.center + cv::Point2d(0, -0.82 * r));
        const int outside = gray(f.center + cv::Point2d(-1.4 * r, 0));
        EXPECT_GT(centre, gap + 40);
        EXPECT_GT(ring, gap + 40);
        EXPECT_GT(ring, outside + 40);
    }
}

// A minified panel (the minifier's INTER_LINEAR resize by 1 / m) is the
// panel drawn at m = 1 through the same refToOnline: the recorded affine
// holds in the online frame whatever the minification.
TEST(SyntheticBoard, MinifiedPanelFollowsTheOnlineAffine) {
    BoardOptions o = smallBoard(5);
    o.noiseSigma = 0;
    o.blurSigma = 0;
    const SyntheticBoard direct = board::generateBoard(o);
    for (int m : {2, 3}) {
        o.minification = m;
        const SyntheticBoard b = board::generateBoard(o);
        ASSERT_EQ(b.refToOnline, direct.refToOnline);
        const cv::Rect whole(0, 0, b.panelGray.cols / m * m, b.panelGray.rows / m * m);
        cv::Mat online;
        cv::resize(b.panelGray(whole), online, cv::Size(whole.width / m, whole.height / m), 0, 0, cv::INTER_LINEAR);
        const cv::Rect common = cv::Rect(cv::Point(), online.size()) & cv::Rect(cv::Point(), direct.panelGray.size());
        cv::Mat a, c;
        direct.panelGray(common).convertTo(a, CV_64F);
        online(common).convertTo(c, CV_64F);
        const cv::Point2d shift = cv::phaseCorrelate(a, c);
        EXPECT_LT(cv::norm(shift), 0.08) << "minification " << m << ": " << shift;
    }
}

// Defects are drawn into the panel only, each where the ground truth says:
// the same board without defects differs from it only around them.
TEST(SyntheticBoard, DefectsChangeThePanelOnlyWhereRecorded) {
    const SyntheticBoard& b = sharedBoard();
    BoardOptions clean = smallBoard(5);
    clean.defects = 0;
    const SyntheticBoard c = board::generateBoard(clean);
    EXPECT_TRUE(c.defects.empty());
    expectEqualDataSets(*b.learnSet.impl, *c.learnSet.impl);
    ASSERT_FALSE(b.defects.empty());

    cv::Mat diff;
    cv::absdiff(b.panelGray, c.panelGray, diff);
    cv::Mat changed = diff > 8;
    std::set<std::string> kinds;
    for (const board::InjectedDefect& d : b.defects) {
        kinds.insert(d.kind);
        const cv::Point2d p = apply(b.refToPanel, d.ref);
        const double reach = d.depth > 0 ? d.length / 2 + 4 : 2 * std::fabs(d.size - d.refSize) + 60;
        const cv::Rect around(cvRound(p.x - reach), cvRound(p.y - reach), cvRound(2 * reach), cvRound(2 * reach));
        EXPECT_GT(cv::countNonZero(changed(around & cv::Rect(0, 0, diff.cols, diff.rows))), 3) << d.kind;
        if (d.depth > 0) cv::rectangle(changed, around, cv::Scalar(0), cv::FILLED);
    }
    // Size defects change a whole pad or trace; the local ones nothing else.
    for (const board::InjectedDefect& d : b.defects) {
        if (d.depth > 0) continue;
        const cv::Point2d p = apply(b.refToPanel, d.ref);
        const double reach = 2 * std::fabs(d.size - d.refSize) + 140;
        cv::rectangle(changed, cv::Rect(cvRound(p.x - reach), cvRound(p.y - reach), cvRound(2 * reach), cvRound(2 * reach)),
                      cv::Scalar(0), cv::FILLED);
    }
    EXPECT_EQ(cv::countNonZero(changed), 0);
    EXPECT_EQ(kinds.size(), b.defects.size());
}

TEST(SyntheticBoard, FullBoardCarriesEveryDefectKind) {
    BoardOptions o;
    o.seed = 3;
    const SyntheticBoard b = board::generateBoard(o);
    std::set<int> codes;
    for (const board::InjectedDefect& d : b.defects) codes.insert(d.code);
    EXPECT_EQ(codes, (std::set<int>{6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18}));
    EXPECT_EQ(b.model.windows.size(), 18u);
    EXPECT_EQ(b.learnSet.impl->board.borderMasks.size(), 2u);
    ASSERT_EQ(b.learnSet.impl->board.thresholdRecords.size(), 1u);
    EXPECT_EQ(b.learnSet.impl->board.thresholdRecords[0].pieces.size(), 2u);
    EXPECT_GE(b.learnSet.impl->board.clearances.size(), 4u);
}

// Each registration template holds one whole ring centred on it, with
// laminate all round, so the matcher's pull toward the conductor side of an
// edge cancels: the template is symmetric about the ring's centre (S point
// s * c + (s - 1) / 2, one S pixel past the template's middle for s = 2
// after the block rule), and its border is laminate. The rings keep out of
// every window, align template and corner template, which stay as before.
TEST(SyntheticBoard, RegistrationTemplatesHoldAWholeCentredRing) {
    const SyntheticBoard& b = sharedBoard();
    const PCBOfflineDataImpl& d = *b.learnSet.impl;
    const int s = b.model.options.scale;
    const std::vector<RefTarget>& targets = d.registrationTargets.targets;
    ASSERT_EQ(targets.size(), b.model.registrationCenters.size());
    const double ring = b.model.registrationRing;
    for (size_t i = 0; i < targets.size(); ++i) {
        const cv::Mat& t = targets[i].templateImage;
        const cv::Point2d c = b.model.registrationCenters[i];
        const cv::Point2d centre = c * s + cv::Point2d((s - 1) / 2.0, (s - 1) / 2.0) - cv::Point2d(targets[i].refLoc);
        const double margin = std::min({centre.x, centre.y, t.cols - 1 - centre.x, t.rows - 1 - centre.y}) - ring * s;
        EXPECT_GE(margin, 8.0 * s) << "target " << i;
        const int border = static_cast<int>(margin);
        cv::Mat inner = t.clone();
        inner(cv::Rect(border, border, t.cols - 2 * border, t.rows - 2 * border)).setTo(0);
        EXPECT_EQ(cv::countNonZero(inner), 0) << "target " << i;
        // Point reflection through the centre; the fill's rasterisation
        // may differ along the rims only.
        int copper = 0, asymmetric = 0;
        for (int y = 0; y < t.rows; ++y) {
            for (int x = 0; x < t.cols; ++x) {
                const int mx = static_cast<int>(std::lround(2 * centre.x)) - x;
                const int my = static_cast<int>(std::lround(2 * centre.y)) - y;
                const bool on = t.at<uchar>(y, x) != 0;
                const bool mirrored = mx >= 0 && my >= 0 && mx < t.cols && my < t.rows && t.at<uchar>(my, mx) != 0;
                copper += on;
                asymmetric += on != mirrored;
            }
        }
        EXPECT_GT(copper, 0);
        EXPECT_LT(asymmetric, copper / 50) << "target " << i;
        const cv::Rect2d mark(c.x - ring, c.y - ring, 2 * ring, 2 * ring);
        for (const board::WindowModel& w : b.model.windows) {
            EXPECT_TRUE((mark & cv::Rect2d(w.rect)).empty()) << "target " << i;
        }
        const AlignTargetSet& set = d.referenceTargets.targets;
        for (const auto* list : {&set.type1Targets, &set.type2Targets}) {
            for (const AlignTarget& a : *list) {
                EXPECT_TRUE((mark & cv::Rect2d(cv::Rect(a.loc, a.image.size()))).empty()) << "target " << i;
            }
        }
        for (const CornerTarget& a : set.cornerTargets) {
            EXPECT_TRUE((mark & cv::Rect2d(cv::Rect(a.loc, a.image.size()))).empty()) << "target " << i;
        }
    }
}

// Registration templates cover their reference pixels in s x s blocks, as
// the registration's and the minifier's resizes take a reduced image: the
// centre of reference pixel i is S point s * i + (s - 1) / 2. The whole board
// drawn by that rule and reduced by area lies on the reference image (phase
// correlation), drawn by the rule S = s * R it lies a quarter pixel off; every
// template is the crop of the first drawing at its location.
TEST(SyntheticBoard, RegistrationTemplatesCoverTheirReferencePixelsInBlocks) {
    const SyntheticBoard& b = sharedBoard();
    const PCBOfflineDataImpl& d = *b.learnSet.impl;
    const int s = b.model.options.scale;
    ASSERT_EQ(s, 2);
    const cv::Mat& ref = d.referenceImage.image;
    auto drawn = [&](double offset) {
        cv::Mat canvas(ref.size() * s, CV_8UC1, cv::Scalar(0));
        board::paintFills(board::boardFills(b.model), cv::Matx23d(s, 0, offset, 0, s, offset), false, canvas);
        return canvas;
    };
    auto shiftOf = [&](const cv::Mat& canvas) {
        cv::Mat reduced, a, c;
        cv::resize(canvas, reduced, ref.size(), 0, 0, cv::INTER_AREA);
        ref.convertTo(a, CV_64F);
        reduced.convertTo(c, CV_64F);
        return cv::phaseCorrelate(a, c);
    };
    const cv::Mat blocks = drawn((s - 1) / 2.0);
    const cv::Point2d blockShift = shiftOf(blocks), pointShift = shiftOf(drawn(0.0));
    EXPECT_LT(cv::norm(blockShift), 0.05) << blockShift;
    EXPECT_GT(cv::norm(pointShift), 0.25) << pointShift;  // about (-0.25, -0.25)
    for (const RefTarget& t : d.registrationTargets.targets) {
        EXPECT_TRUE(sameImage(t.templateImage, blocks(cv::Rect(t.refLoc, t.templateImage.size()))))
            << "target at " << t.refLoc;
    }
}
