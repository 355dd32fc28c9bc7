/*
 * Tests WindowMatcher on small synthetic layouts whose true reference-to-online mapping is known.
 * The mapper gets targets that are off the truth and the windows take their transforms from it, so
 * they start misplaced by a known amount. Tests then run match, which corrects windows and adds
 * selected ones to the mapper as targets, or call a single step directly. Before a direct call of
 * selectMatches or matchOffsets, the test sizes the matched array to the windows itself. Accuracy
 * is mostly judged by cornerError against the truth.
 */
#include "tests/pipeline/microreg/MicroRegWindows.h"
#include "pipeline/microreg/WindowMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace microtest;

namespace {

const PointMap kTruth = affine(similarity(0.2, 1.001, {20, 10}, {600, 400}));
// Its length is sqrt(1.5^2 + 1.0^2) = 1.80, which is why windows placed by this mapper start with
// a corner error above 1.5.
const cv::Point2d kMapperError(1.5, -1.0);

// A grid of 256-pixel windows 300 apart and mapper targets in the gaps
// between them, all placed online 1.8 pixels off the truth.
struct Layout {
    std::vector<OnlineWinInfo> windows;
    RegistrationMapper mapper{RegistrationMapper::Params()};
    size_t initialTargets = 0;
};

// Gives (cols + 1) * (rows + 1) points around the windows. These span 100 to 356, 400 to 656 and
// so on, so 400 - 22 = 378 is mid-gap. A window centre such as (228, 228) is 150 * sqrt(2) = 212
// pixels from its nearest points, beyond the 192 used in the eraseNearTargets test, so these
// targets do not crowd out the windows' own.
std::vector<cv::Point2d> gapPoints(int cols, int rows) {
    std::vector<cv::Point2d> out;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= cols; ++c) out.emplace_back(100 + 300 * c - 22, 100 + 300 * r - 22);
    }
    return out;
}

// The mapper is filled first because makeWindow places each window through it. Windows go in row
// by row, so a window's id equals its index in the vector.
Layout gridLayout(int cols, int rows, const std::vector<Outline>& outlines) {
    Layout l;
    l.mapper = mapperWith(targetsAt(gapPoints(cols, rows), kTruth, kMapperError));
    l.initialTargets = l.mapper.getTargets().size();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const cv::Rect2f rect(100 + 300 * c, 100 + 300 * r, 256, 256);
            l.windows.push_back(makeWindow(r * cols + c, rect, outlines, kTruth, l.mapper));
        }
    }
    return l;
}

// One open edge across the middle of the window: it has no extent across itself, so it cannot pass
// the selection's extent limit.
std::vector<Outline> straightEdge() { return {{{{20, 128}, {236, 128}}, false}}; }

bool sameBytes(const WindowTransInfo& a, const WindowTransInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(WindowMatcher, CorrectsStructuredWindowsAndMakesThemTargets) {
    Layout l = gridLayout(3, 2, structuredOutlines());
    for (const OnlineWinInfo& w : l.windows) ASSERT_GT(cornerError(w.trans, kTruth), 1.5);
    WindowMatcher matcher;
    matcher.match(l.windows, l.mapper);
    const std::vector<PairedTarget>& targets = l.mapper.getTargets();
    ASSERT_EQ(targets.size(), l.initialTargets + l.windows.size());
    for (size_t i = 0; i < l.windows.size(); ++i) {
        SCOPED_TRACE(i);
        const WindowTransInfo& t = l.windows[i].trans;
        EXPECT_EQ(t.matchPass, 1);
        EXPECT_EQ(matcher.matched[i], 1);
        EXPECT_LT(cornerError(t, kTruth), 0.1);
        // Targets follow the existing ones in window order.
        const PairedTarget& target = targets[l.initialTargets + i];
        EXPECT_EQ(target.index, 100000 + static_cast<int>(i));
        EXPECT_EQ(target.refPt, (t.refRect.tl() + t.refRect.br()) / 2);
        EXPECT_LT(cv::norm(cv::Point2d(target.onlinePt) - kTruth(cv::Point2d(target.refPt))), 0.1);
    }
}

TEST(WindowMatcher, EraseNearTargetsComparesWithExistingTargetsOnly) {
    // The fields are index, online point and reference point. The online points of the new targets
    // are all zero, so only distances between reference points can give the expected result;
    // between online points, all five would be treated alike.
    const std::vector<PairedTarget> existing = {{0, {0, 0}, {1000, 1000}}};
    std::vector<PairedTarget> targets = {{100001, {}, {1150, 1000}},   // 150: dropped
                                         {100002, {}, {1192, 1000}},   // exactly 192: kept
                                         {100003, {}, {1000, 1191.9f}},  // dropped
                                         {100004, {}, {1500, 1500}},   // kept
                                         {100005, {}, {1500, 1600}}};  // 100 from the previous one: kept
    WindowMatcher::eraseNearTargets(targets, existing, 192.f);
    std::vector<int> kept;
    for (const PairedTarget& t : targets) kept.push_back(t.index);
    EXPECT_EQ(kept, (std::vector<int>{100002, 100004, 100005}));
}

TEST(WindowMatcher, SelectionNeedsScoreAndExtentAboveTheirThresholds) {
    Layout l = gridLayout(3, 2, structuredOutlines());
    WindowMatcher matcher;
    // selectMatches marks its choices in matched by window index, so the array must already have
    // one entry per window.
    matcher.matched.assign(l.windows.size(), 0);
    const cv::Point2f shift(0.5f, -0.25f);
    // Both limits are strict: a score equal to 0.7 or an extent equal to 0.125 is refused. Windows
    // 4 and 5 have no result and must stay unmatched.
    const std::vector<OffsetMatchResult> results = {
        {0, shift, 0.7f, 0.5f},       // score not above 0.7
        {1, shift, 0.7001f, 0.5f},    // selected
        {2, shift, 0.9f, 0.125f},     // extent not above 0.125
        {3, shift, 0.9f, 0.126f},     // selected
    };
    std::vector<OnlineWinInfo> before = l.windows;
    std::vector<size_t> selected;
    matcher.selectMatches(l.windows, results, 0.7f, selected);
    EXPECT_EQ(selected, (std::vector<size_t>{1, 3}));
    EXPECT_EQ(matcher.matched, (std::vector<int>{0, 1, 0, 1, 0, 0}));
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool chosen = i == 1 || i == 3;
        EXPECT_EQ(sameBytes(l.windows[i].trans, before[i].trans), !chosen);
        if (!chosen) continue;
        // The correction moves window points by the shift: online corners move the other way.
        const cv::Point2f moved = l.windows[i].trans.onlineToRef.transform(l.windows[i].trans.corners[0]);
        EXPECT_NEAR(moved.x - l.windows[i].trans.refRect.x, 0.f, 1e-3);
        // The old transform takes the new corner to the reference corner minus the shift: for
        // window 1, whose corner is (400, 100), that is (399.5, 100.25). Adding (0.5, -0.25) lands
        // on the corner again.
        const cv::Point2f oldRef = before[i].trans.onlineToRef.transform(l.windows[i].trans.corners[0]);
        EXPECT_NEAR(oldRef.x + shift.x - l.windows[i].trans.refRect.x, 0.f, 1e-3);
        EXPECT_NEAR(oldRef.y + shift.y - l.windows[i].trans.refRect.y, 0.f, 1e-3);
        // Online contour points move along with the transform, so a later measurement sees only
        // the remaining error. Directions stay, since a translation does not turn them.
        const CELPoint& p = l.windows[i].onlineCels[0].points[3];
        EXPECT_EQ(p.pos, before[i].onlineCels[0].points[3].pos + shift);
        EXPECT_EQ(p.dir, before[i].onlineCels[0].points[3].dir);
    }
}

TEST(WindowMatcher, PairedTargetsCarryThePassAndTheWindowPosition) {
    Layout l = gridLayout(3, 2, structuredOutlines());
    WindowMatcher matcher;
    // Besides returning targets, the call writes the pass number into the listed windows; window 4
    // is not listed and stays at 0. The number 100005 comes from the window, not from the pass.
    const std::vector<PairedTarget> targets = matcher.getPairedTargets(l.windows, {5}, 2);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].index, 100005);
    EXPECT_EQ(l.windows[5].trans.matchPass, 2);
    EXPECT_EQ(l.windows[4].trans.matchPass, 0);
    const cv::Rect2f& o = l.windows[5].trans.onlineRect;
    EXPECT_EQ(targets[0].onlinePt, (o.tl() + o.br()) / 2);
}

// A straight edge measures well but spans nothing across: never selected,
// yet refined across the edge through the mapper.
TEST(WindowMatcher, StraightEdgeWindowsAreRefinedButNeverSelected) {
    Layout l = gridLayout(2, 1, straightEdge());
    WindowMatcher matcher;
    matcher.match(l.windows, l.mapper);
    EXPECT_EQ(l.mapper.getTargets().size(), l.initialTargets);
    for (const OnlineWinInfo& w : l.windows) {
        EXPECT_EQ(w.trans.matchPass, 0);
        // The edge runs along x: its online line is now where the truth puts it.
        const cv::Point2d onEdge = cv::Point2d(w.trans.refRect.x + 128, w.trans.refRect.y + 128);
        const cv::Point2f mapped = w.trans.refToOnline.transform(cv::Point2f(onEdge));
        const cv::Point2d truth = kTruth(onEdge);
        const double a = 0.2 * CV_PI / 180;  // the truth's rotation: the edge's online normal
        // Only the part along the edge's normal (-sin a, cos a) is checked, as the edge cannot
        // show an error along itself. Before matching, the mapper error (1.5, -1) gives about
        // -1.005 here.
        const double across = (mapped.x - truth.x) * -std::sin(a) + (mapped.y - truth.y) * std::cos(a);
        EXPECT_LT(std::fabs(across), 0.1);
    }
}

TEST(WindowMatcher, InvalidWindowsAreLeftExactlyAsTheyWere) {
    Layout l = gridLayout(3, 1, structuredOutlines());
    l.windows[1].trans.valid = false;
    // Copied before matching, since the other two windows become targets and change the mapper;
    // the invalid one must follow neither a measurement of its own nor that change.
    const OnlineWinInfo before = l.windows[1];
    WindowMatcher matcher;
    matcher.match(l.windows, l.mapper);
    EXPECT_TRUE(sameBytes(l.windows[1].trans, before.trans));
    ASSERT_EQ(l.windows[1].onlineCels.size(), before.onlineCels.size());
    for (size_t c = 0; c < before.onlineCels.size(); ++c) {
        ASSERT_EQ(l.windows[1].onlineCels[c].points.size(), before.onlineCels[c].points.size());
        for (size_t k = 0; k < before.onlineCels[c].points.size(); ++k) {
            EXPECT_EQ(l.windows[1].onlineCels[c].points[k].pos, before.onlineCels[c].points[k].pos);
        }
    }
    EXPECT_EQ(l.mapper.getTargets().size(), l.initialTargets + 2);
}

// A window a few times larger than the fixed descent step allows: its affine
// fit runs away, so the fit is refused and the window does not count as matched.
TEST(WindowMatcher, DivergingAffineFitIsRefused) {
    const std::vector<Outline> big = {{rectangle(40, 40, 1160, 1160), true}, {rectangle(300, 200, 900, 500), true},
                                      {rectangle(200, 700, 1000, 1000), true}};
    RegistrationMapper mapper = mapperWith(
        targetsAt({{-100, -100}, {1400, -100}, {1400, 1400}, {-100, 1400}, {650, -200}}, kTruth, {1.0, 0.5}));
    std::vector<OnlineWinInfo> windows = {makeWindow(0, cv::Rect2f(0, 0, 1200, 1200), big, kTruth, mapper)};

    // Establishes the starting point: the offset alone scores above 0.7, while the affine fit is
    // unsound. With a sound fit the rest would prove nothing about refusal, hence the assertion
    // that stops the test.
    const MicroRegistrationMatcher probe;
    cv::Point2f offset;
    EXPECT_GT(probe.estimateOffset(windows[0].onlineCels, windows[0].refCels, offset, false), 0.7f);
    const cv::Matx23d fit = probe.estimateAffine(windows[0].onlineCels, windows[0].refCels, 32.f, false);
    ASSERT_FALSE(WindowMatcher::isSoundCorrection(fit, windows[0].trans.refRect));

    WindowMatcher matcher;
    matcher.match(windows, mapper);
    const WindowTransInfo& t = windows[0].trans;
    EXPECT_EQ(t.matchPass, 0);
    EXPECT_EQ(matcher.matched[0], 0);
    EXPECT_EQ(mapper.getTargets().size(), 5u);
    const cv::Matx23d m = t.refToOnline.getMatrix();
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(m.val[i]));
    // The translation alone still applies.
    EXPECT_LT(cornerError(t, kTruth), 0.5);
}

TEST(WindowMatcher, SoundCorrectionTable) {
    // The far corner (256, 256) shows the sizes: half a degree moves it by 256 * 0.0087 = 2.2
    // pixels per axis, a scale of 1.2 by 51.2. The limit for plain shifts lies between 31 and 33
    // pixels.
    const cv::Rect2f rect(0, 0, 256, 256);
    // Comparisons with NaN are false, so a check of the form "moved too far" would let it through;
    // the check has to ask for "near enough" or test for finite values.
    const double nan = std::nan("");
    struct Case {
        const char* name;
        cv::Matx23d g;
        bool sound;
    };
    const Case cases[] = {
        {"identity", cv::Matx23d(1, 0, 0, 0, 1, 0), true},
        {"shift of 31 pixels", cv::Matx23d(1, 0, 31, 0, 1, 0), true},
        {"shift of 33 pixels", cv::Matx23d(1, 0, 0, 0, 1, -33), false},
        {"half a degree", cv::Matx23d(std::cos(0.0087), -std::sin(0.0087), 0, std::sin(0.0087), std::cos(0.0087), 0), true},
        {"scale 1.2", cv::Matx23d(1.2, 0, 0, 0, 1.2, 0), false},
        {"not a number", cv::Matx23d(1, 0, nan, 0, 1, 0), false},
        {"infinite", cv::Matx23d(HUGE_VAL, 0, 0, 0, 1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowMatcher::isSoundCorrection(c.g, rect), c.sound);
    }
}

// The mapper holds the registration targets and, numbered from 0 again, the
// complement targets far away. A window's target points are those its
// transform was built from, never a far target that shares an index.
TEST(WindowMatcher, TargetRefPointsAreTheTargetsTheMapperUsed) {
    const std::vector<cv::Point2d> near = gapPoints(2, 1);
    std::vector<cv::Point2d> far;
    for (const cv::Point2d& p : near) far.push_back(p + cv::Point2d(5000, 3000));
    // Both lists are numbered from 0, so near and far targets share every index and a lookup by
    // index would be ambiguous.
    std::vector<PairedTarget> all = targetsAt(near, kTruth, kMapperError, 0);
    const std::vector<PairedTarget> complement = targetsAt(far, kTruth, kMapperError, 0);
    all.insert(all.end(), complement.begin(), complement.end());
    Layout l;
    l.mapper = mapperWith(all);
    for (int c = 0; c < 2; ++c) {
        // Straight edges are never selected, so no window target joins the mapper and the
        // transforms can only rest on the given points.
        l.windows.push_back(makeWindow(c, cv::Rect2f(100 + 300 * c, 100, 256, 256), straightEdge(), kTruth, l.mapper));
    }
    WindowMatcher matcher;
    matcher.match(l.windows, l.mapper);
    for (const OnlineWinInfo& w : l.windows) {
        std::set<std::pair<float, float>> seen;
        for (const cv::Point2f& p : w.trans.targetRefPoints) {
            bool isNearTarget = false;
            for (const cv::Point2d& n : near) isNearTarget = isNearTarget || cv::Point2f(n) == p;
            EXPECT_TRUE(isNearTarget) << p;
            seen.insert({p.x, p.y});
        }
        EXPECT_EQ(seen.size(), 3u);
    }
}

// Without any target the mapper cannot place a window; that fails inside the
// parallel update, which must mark the windows invalid instead of ending the process.
TEST(WindowMatcher, FailingWindowsAreMarkedInvalid) {
    RegistrationMapper empty{RegistrationMapper::Params()};
    // A second, filled mapper builds the windows, so they are placed properly and fail only inside
    // match, which gets the empty one.
    const RegistrationMapper placing = mapperWith(targetsAt(gapPoints(2, 1), kTruth, kMapperError));
    std::vector<OnlineWinInfo> windows;
    for (int c = 0; c < 2; ++c) {
        // With a straight edge no window is selected, so no target is added to the empty mapper.
        windows.push_back(makeWindow(c, cv::Rect2f(100 + 300 * c, 100, 256, 256), straightEdge(), kTruth, placing));
    }
    WindowMatcher matcher;
    matcher.match(windows, empty);
    for (const OnlineWinInfo& w : windows) EXPECT_FALSE(w.trans.valid);
    EXPECT_TRUE(empty.getTargets().empty());
}

TEST(WindowMatcher, SelectedWindowNearAnExistingTargetAddsNoTargetButKeepsItsCorrection) {
    Layout l = gridLayout(1, 1, structuredOutlines());
    // Window centre (228, 228); one more target 150 pixels to its right.
    l.mapper.addTargets(targetsAt({{378, 228}}, kTruth, kMapperError, 50));
    // Counted after the extra target went in. At 378 - 228 = 150 pixels from the window centre it
    // is near enough for the window's own target to be dropped, yet matchPass and the correction
    // must remain.
    const size_t targets = l.mapper.getTargets().size();
    WindowMatcher matcher;
    matcher.match(l.windows, l.mapper);
    EXPECT_EQ(l.mapper.getTargets().size(), targets);
    EXPECT_EQ(l.windows[0].trans.matchPass, 1);
    EXPECT_LT(cornerError(l.windows[0].trans, kTruth), 0.1);
}

// Rebuilding shows the window's current transform: points in window
// coordinates, resampled, ids by position, conductor ids kept.
TEST(WindowMatcher, RebuiltOnlineContoursFollowTheTransform) {
    const RegistrationMapper mapper = mapperWith(targetsAt({{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}},
                                                           shift({5, -3}), {0, 0}));
    OnlineWinInfo w;
    w.trans.setRefRect(cv::Rect2f(10, 20, 30, 40), mapper);
    w.onlineContours.value = true;
    // The ids 7 and 2 differ from the positions 0 and 1, so mixing up id and sourceId would show.
    // They also set the window x at which each segment starts.
    for (int id : {7, 2}) {
        ContourItem item;
        item.id = id;
        // Online (15, 17) is window (0, 0); a 9-pixel segment along x.
        item.points = {cv::Point2f(15 + id, 17), cv::Point2f(24 + id, 17)};
        w.onlineContours.contours.push_back(item);
    }
    WindowMatcher::rebuildOnlineCels(w);
    ASSERT_EQ(w.onlineCels.size(), 2u);
    EXPECT_EQ(w.onlineCels.count, 2);
    EXPECT_TRUE(w.onlineCels.tag);
    for (size_t i = 0; i < 2; ++i) {
        const CEL& c = w.onlineCels[i];
        const float x0 = i == 0 ? 7.f : 2.f;
        EXPECT_EQ(c.id, static_cast<int>(i));
        EXPECT_EQ(c.sourceId, i == 0 ? 7 : 2);
        ASSERT_EQ(c.points.size(), 7u);  // 9 pixels at 1.5-pixel steps
        EXPECT_NEAR(c.points.front().pos.x, x0, 1e-4);
        EXPECT_NEAR(c.points.back().pos.x, x0 + 9, 1e-4);
        for (const CELPoint& p : c.points) {
            EXPECT_NEAR(p.pos.y, 0.f, 1e-4);
            EXPECT_NEAR(p.dir.x, 1.f, 1e-5);
        }
        EXPECT_NEAR(c.length, 9.f, 1e-4);
    }
}

// Every window starts 20 pixels off on both axes: beyond the 15-pixel search
// of the first measurement, within the 32 pixels the update searches. Pass 1
// selects nothing and the update pulls the windows in; pass 2 then measures
// them again and selects them.
TEST(WindowMatcher, WindowsBeyondTheFirstSearchAreSelectedInPassTwo) {
    Layout l;
    // The distance is 20 * sqrt(2) = 28.3 pixels, so it still lies under 32.
    const cv::Point2d farOff(20, 20);
    l.mapper = mapperWith(targetsAt(gapPoints(3, 2), kTruth, farOff));
    l.initialTargets = l.mapper.getTargets().size();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const cv::Rect2f rect(100 + 300 * c, 100 + 300 * r, 256, 256);
            l.windows.push_back(makeWindow(r * 3 + c, rect, structuredOutlines(), kTruth, l.mapper));
        }
    }
    WindowMatcher matcher;
    {
        // Confirms that the first measurement scores no window above 0.7; otherwise pass 1 could
        // select it and matchPass would be 1. matched is filled for this call and cleared again,
        // so match starts as on a fresh matcher.
        std::vector<OffsetMatchResult> first;
        matcher.matched.assign(l.windows.size(), 0);
        matcher.matchOffsets(l.windows, first);
        for (const OffsetMatchResult& r : first) EXPECT_LE(r.score, 0.7f) << r.index;
        matcher.matched.clear();
    }
    matcher.match(l.windows, l.mapper);
    // The wider search of the update must not remain in the matcher's parameters, or the next
    // match on it would begin with 32 pixels instead of 15.
    EXPECT_EQ(matcher.matcher.params.maxDist, 15.0f);
    const std::vector<PairedTarget>& targets = l.mapper.getTargets();
    ASSERT_EQ(targets.size(), l.initialTargets + l.windows.size());
    for (size_t i = 0; i < l.windows.size(); ++i) {
        SCOPED_TRACE(i);
        const WindowTransInfo& t = l.windows[i].trans;
        EXPECT_EQ(t.matchPass, 2);
        EXPECT_LT(cornerError(t, kTruth), 0.1);
        EXPECT_EQ(targets[l.initialTargets + i].index, 100000 + static_cast<int>(i));
    }
}
