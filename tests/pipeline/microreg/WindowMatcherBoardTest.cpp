/*
 * Runs WindowMatcher on a whole generated board and checks its accuracy and its independence of
 * the thread count. warpedBoard builds the windows, the mapper and the true mapping once and
 * shares them; matchWithThreads copies windows and mapper before matching, so each run starts from
 * the same state. The first test measures structured windows against the truth, the second
 * compares a run on one thread with a run on eight, bit by bit.
 */
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tests/pipeline/microreg/MicroRegWindows.h"
#include "pipeline/microreg/WindowMatcher.h"
#include "tools/board/SyntheticBoard.h"

#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>

using namespace microtest;

namespace {

// A generated board bent by a smooth local warp of up to 1.5 pixels on top
// of its placement. Its windows carry the learn set's reference contours and,
// as online contours, the board's true outlines mapped through the warp; the
// mapper holds the registration rings at their true online places, each off
// by a measuring error of up to 0.8 pixels.
struct WarpedBoard {
    board::SyntheticBoard board;
    std::vector<OnlineWinInfo> windows;
    RegistrationMapper mapper{RegistrationMapper::Params()};
    PointMap truth;
};

const WarpedBoard& warpedBoard() {
    static const WarpedBoard shared = [] {
        WarpedBoard b;
        board::BoardOptions o;
        o.seed = 11;
        o.units = 2;
        o.unitColumns = 3;
        o.unitRows = 3;
        o.defects = 0;
        o.localWarp = 1.5;
        b.board = board::generateBoard(o);
        const board::SyntheticBoard& sb = b.board;
        b.truth = [&sb](cv::Point2d p) { return board::refToOnlinePoint(sb, p); };
        // The fixed seed repeats the same ring errors on every run, which keeps the 0.3-pixel
        // limits below repeatable.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> error(-0.8, 0.8);
        std::vector<PairedTarget> rings;
        for (size_t i = 0; i < sb.model.registrationCenters.size(); ++i) {
            const cv::Point2d c = sb.model.registrationCenters[i];
            const cv::Point2d e(error(rng), error(rng));
            rings.emplace_back(static_cast<int>(i), cv::Point2f(b.truth(c) + e), cv::Point2f(c));
        }
        // The rings have to be in before setRefRect below, which derives a window's transform from
        // the mapper.
        b.mapper.addTargets(rings);

        const std::vector<LearnWindow>& learn = sb.learnSet.impl->board.windows;
        // Index i ties a learn window to the model window whose motifs give its online outlines,
        // so both lists must keep the same order.
        for (size_t i = 0; i < learn.size(); ++i) {
            OnlineWinInfo w;
            w.trans.id = static_cast<int>(i);
            w.trans.setRefRect(learn[i].rect, b.mapper);
            w.trans.valid = true;
            w.refCels = learn[i].cels;
            // All contours of one motif carry the same id, which rebuildOnlineCels keeps as
            // sourceId.
            int piece = 0;
            for (const board::Motif& m : sb.model.windows[i].motifs) {
                for (const board::MotifContour& mc : m.contours) {
                    ContourItem item;
                    item.id = piece;
                    for (const cv::Point2d& p : mc.outline.dense(1.0)) item.points.push_back(cv::Point2f(b.truth(p)));
                    // The first point is repeated because contour items are taken as open
                    // polylines; without it the closing side would be missing.
                    item.points.push_back(item.points.front());
                    w.onlineContours.contours.push_back(item);
                }
                ++piece;
            }
            WindowMatcher::rebuildOnlineCels(w);
            b.windows.push_back(w);
        }
        return b;
    }();
    return shared;
}

// Reference contours that extend both ways over the window.
bool structured(const OnlineWinInfo& w) {
    std::vector<cv::Point2f> pts;
    for (const CEL& c : w.refCels) {
        for (const CELPoint& p : c.points) pts.push_back(p.pos);
    }
    if (pts.empty()) return false;
    // The rotated rectangle makes a slanted line count as narrow, which an upright box would not.
    // With the limit of 0.125, the narrow side must exceed 32 pixels in a window 256 wide.
    const cv::RotatedRect rr = cv::minAreaRect(pts);
    return std::min(rr.size.width, rr.size.height) / w.trans.refRect.width > 0.125f;
}

struct Outcome {
    std::vector<OnlineWinInfo> windows;
    std::vector<PairedTarget> targets;
};

Outcome matchWithThreads(int threads) {
    const WarpedBoard& b = warpedBoard();
    Outcome out{b.windows, {}};
    RegistrationMapper mapper = b.mapper;
    {
        const OmpThreads guard(threads);
        WindowMatcher matcher;
        matcher.match(out.windows, mapper);
    }
    out.targets = mapper.getTargets();
    return out;
}

}  // namespace

TEST(WindowMatcherBoard, StructuredWindowsReachTheirTruePlaceUnderALocalWarp) {
    const WarpedBoard& b = warpedBoard();
    ASSERT_FALSE(b.windows.empty());
    // The mapper alone is off by its targets' errors and by the warp inside its triangles.
    double before = 0;
    // Some window must start worse than 0.3, or the limit below could be met without any matching.
    for (const OnlineWinInfo& w : b.windows) before = std::max(before, cornerError(w.trans, b.truth));
    EXPECT_GT(before, 0.3);

    const Outcome out = matchWithThreads(4);
    int structuredCount = 0, placed = 0;
    for (const OnlineWinInfo& w : out.windows) {
        if (!structured(w)) continue;
        ++structuredCount;
        const double error = cornerError(w.trans, b.truth);
        // Every structured window must end within 0.3, but one in ten may get there through
        // refinement alone, with matchPass still 0.
        if (w.trans.matchPass >= 1 && error < 0.3) ++placed;
        EXPECT_LT(error, 0.3) << "window " << w.trans.id << " pass " << w.trans.matchPass;
    }
    ASSERT_GT(structuredCount, 0);
    EXPECT_GE(placed, 0.9 * structuredCount) << placed << " of " << structuredCount;
}

TEST(WindowMatcherBoard, OneAndEightThreadsGiveTheSameResult) {
    const Outcome one = matchWithThreads(1);
    const Outcome eight = matchWithThreads(8);
    ASSERT_EQ(one.windows.size(), eight.windows.size());
    for (size_t i = 0; i < one.windows.size(); ++i) {
        // Comparing bytes fails even on a difference in the last bit, such as one from summing
        // floats in another order.
        EXPECT_EQ(std::memcmp(&one.windows[i].trans, &eight.windows[i].trans, sizeof(WindowTransInfo)), 0) << i;
    }
    // Targets are compared position by position, so their order must not depend on which thread
    // finishes first.
    ASSERT_EQ(one.targets.size(), eight.targets.size());
    for (size_t i = 0; i < one.targets.size(); ++i) {
        EXPECT_EQ(std::memcmp(&one.targets[i], &eight.targets[i], sizeof(PairedTarget)), 0) << i;
    }
}
