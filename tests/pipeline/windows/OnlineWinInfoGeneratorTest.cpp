/*
 * Checks how windows are carried from the reference frame to the online frame: where they land,
 * how their contours and control points change, and when they are marked invalid. The contour
 * tests build polylines, give them keys and wrap them with window(), which derives the control
 * points from the keys, so keys come first and connections last. generate() returns the resulting
 * windows with the text printed on the way, since the messages are checked too. The registrator
 * passed in sets the mapping: identity, a shift, or one that breaks for part of the plane.
 */
#include "pipeline/windows/OnlineWinInfoGenerator.h"

#include "pipeline/records/FeatureCodes.h"
#include "tests/support/AffineTestRegistrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

cv::Point2f unit(float degrees) {
    const float a = degrees * kPi / 180.0f;
    return cv::Point2f(std::cos(a), std::sin(a));
}

// The contour comes back without keys or thin parts; callers add them, and window() sets the id.
RefCEL polyline(const std::vector<cv::Point2f>& points) {
    RefCEL c;
    for (const cv::Point2f& p : points) c.points.push_back(RefCELPoint{p, cv::Point2f(0, 0)});
    return c;
}

// A straight open contour along y = 50 from x = 10 to x = 90 at 1.5 px spacing.
std::vector<cv::Point2f> straightLine() {
    std::vector<cv::Point2f> pts;
    // Gives 55 vertices; the last, i = 54, lies at 10 + 81 = 91, so keys up to x = 80 have contour
    // on both sides.
    for (int i = 0; i <= 54; ++i) pts.emplace_back(10.0f + 1.5f * i, 50.0f);
    return pts;
}

// The position of x on straightLine().
RefCELIndex onLine(float x) {
    // Splits the position into a vertex index and a fraction towards the next vertex: x = 20 gives
    // 6.667, so vertex 6 and t = 0.667; x = 40 gives vertex 20 and t = 0. There is no bounds
    // check, so x has to lie on the line.
    const float s = (x - 10.0f) / 1.5f;
    const int i = static_cast<int>(std::floor(s));
    return RefCELIndex{i, s - i};
}

// Two 30-px legs meeting at `apex`: in along -u, out along w; the apex is
// vertex 20.
std::vector<cv::Point2f> apexContour(cv::Point2f apex, cv::Point2f u, cv::Point2f w) {
    std::vector<cv::Point2f> pts;
    // At i = 20 the factor is 30 - 30 = 0, which puts the apex itself at index 20. The second loop
    // starts at 1 so the apex is not stored twice, giving 41 vertices in all.
    for (int i = 0; i <= 20; ++i) pts.push_back(apex + u * (30.0f - 1.5f * i));
    for (int i = 1; i <= 20; ++i) pts.push_back(apex + w * (1.5f * i));
    return pts;
}

// A window of contours with one control point per key, numbered so that
// every control point is distinct (R frame: window-local plus rect corner).
LearnWindow window(std::vector<RefCEL> cels, cv::Rect2f rect = cv::Rect2f(100, 100, 100, 100)) {
    LearnWindow w;
    w.rect = rect;
    for (size_t c = 0; c < cels.size(); ++c) {
        // The id has to equal the contour's position in the window; the generator rejects a window
        // where it does not. The contours are passed by value, so the caller's copies keep their
        // ids.
        cels[c].id = static_cast<int>(c);
        for (const RefCELIndex& k : cels[c].keys) {
            const cv::Point2f p = cels[c].points[k.index].pos;
            // Control points are appended contour by contour and key by key, and this flat order
            // is what connection() indexes. The fraction is simply added to x and a quarter pixel
            // per contour to y: the key at x = 20 on straightLine() gives 19 + 100 + 0.667 =
            // 119.667, and the same key on a second contour differs by 0.25 in y.
            w.ctrlPoints.emplace_back(p.x + rect.x + k.t, p.y + rect.y + 0.25f * c);
        }
        w.cels.cels.push_back(cels[c]);
    }
    w.cels.count = static_cast<int>(cels.size());
    return w;
}

// Copies the control points' positions, so the feature refers to them by value and not by index.
// It needs a window whose control points are already filled in.
LearnFeature connection(const LearnWindow& w, std::vector<int> ctrl) {
    LearnFeature f;
    f.type = feature::kConnectionType;
    for (int i : ctrl) f.ctrlPoints.push_back(w.ctrlPoints[i]);
    return f;
}

// One run's windows and the text it wrote to standard output; an empty text is itself an expected
// result in several tests.
struct Generated {
    std::vector<OnlineWinInfo> out;
    std::string stdoutText;
};

// The default areas span -1000 to 4000 on both axes, far beyond the 100-px test windows, so the
// area checks matter just in tests that pass smaller rectangles.
Generated generate(const std::vector<LearnWindow>& windows, const RegistratorBase& reg,
                   OnlineWinInfoGenerator::Params p = OnlineWinInfoGenerator::Params(),
                   cv::Rect2f online = cv::Rect2f(-1000, -1000, 5000, 5000),
                   cv::Rect2f ref = cv::Rect2f(-1000, -1000, 5000, 5000)) {
    Generated g;
    // The capture has to be closed by GetCapturedStdout() before another begins, as googletest
    // allows one at a time; calls to this helper therefore cannot be nested.
    testing::internal::CaptureStdout();
    OnlineWinInfoGenerator(p).generate(windows, reg, online, ref, 0.0f, g.out);
    g.stdoutText = testing::internal::GetCapturedStdout();
    return g;
}

// Measures to the vertices, not to the segments between them, so the result can slightly exceed
// the true distance to the curve. An empty contour yields 1e9.
float distanceToContour(const CEL& c, cv::Point2f p) {
    float best = 1e9f;
    for (const CELPoint& q : c.points) best = std::min(best, static_cast<float>(cv::norm(q.pos - p)));
    return best;
}

const AffineTestRegistrator kIdentity;

}  // namespace

// The angle is signed and measured at the middle point. The two sharp rows fit a cut of 12
// cos(phi): 60 degrees gives 6 and 30 degrees gives 10.39. From a right angle upwards, and for
// negative angles, the cut is zero.
TEST(OnlineWinInfoGenerator, ApexAngleAndCutDistance) {
    struct Case {
        const char* name;
        float turnDegrees;  // from the leg towards begin to the leg towards end
        float cut;
    };
    const OnlineWinInfoGenerator gen{OnlineWinInfoGenerator::Params()};
    const Case cases[] = {{"60-degree apex", 60.f, 6.0f},     {"30-degree apex", 30.f, 12.0f * std::cos(kPi / 6)},
                          {"right angle", 90.f, 0.0f},         {"obtuse", 120.f, 0.0f},
                          {"reversed turn", -60.f, 0.0f},      {"straight", 180.f, 0.0f}};
    const cv::Point2f top(40, 40);
    for (const Case& c : cases) {
        // The first leg is tilted by 10 degrees, so in no row does a leg run along an axis; the
        // result must depend on the turn between the legs alone.
        const cv::Point2f u = unit(10.f);
        const cv::Point2f w = unit(10.f + c.turnDegrees);
        const float phi = OnlineWinInfoGenerator::apexAngle(top + 5.f * u, top, top + 5.f * w);
        // A half turn could be reported with either sign; this row pins it to -pi.
        const float expected = c.turnDegrees == 180.f ? -kPi : c.turnDegrees * kPi / 180.f;
        EXPECT_NEAR(phi, expected, 1e-4f) << c.name;
        EXPECT_NEAR(gen.thinCutDistance(phi), c.cut, 1e-4f) << c.name;
    }
}

TEST(OnlineWinInfoGenerator, ApexAngleIsRoundedOnceFromDouble) {
    // Leg lengths that are not whole (sqrt 50, sqrt 10, ...) taken in float
    // would move the angle by an ulp; in double it is the correctly rounded
    // closed-form angle. Legs a = top - begin, b = end - top.
    struct Case {
        cv::Point2f a, b;
        double angle;
    };
    const Case cases[] = {{{-5, -5}, {-1, 3}, std::atan(2.0)}, {{-3, -3}, {-1, 2}, std::atan(3.0)}};
    const cv::Point2f top(40, 40);
    for (const Case& c : cases) {
        // Compared exactly, since a tolerance would hide a difference of one ulp. First row: the
        // legs seen from the top are (5, 5) and (-1, 3), with cross product 20 and dot product 10,
        // hence atan(2).
        EXPECT_EQ(OnlineWinInfoGenerator::apexAngle(top - c.a, top, top + c.b), static_cast<float>(c.angle))
            << c.a << " " << c.b;
    }
}

// Runs each contour with and without a thin part at the apex. Both runs smooth the contour alike,
// so a difference between them comes from the thin part.
TEST(OnlineWinInfoGenerator, SharpApexBecomesAChordAndOthersStay) {
    struct Case {
        const char* name;
        float turnDegrees;
        bool cut;
    };
    const Case cases[] = {{"60-degree apex", 60.f, true},
                          {"straight leg", 180.f, false},
                          {"reversed turn", -60.f, false},
                          {"right angle", 90.f, false},
                          {"obtuse apex", 135.f, false}};
    const cv::Point2f apex(50, 50);
    // A failed assertion stops only its row.
    const auto check = [&](const Case& c) {
        const cv::Point2f u = unit(0.f);
        const cv::Point2f w = unit(c.turnDegrees);
        RefCEL plain = polyline(apexContour(apex, u, w));
        RefCEL thin = plain;
        // Names vertex 20, the apex, as the middle; the -1 indices mark ends not yet set. The run
        // fills them in: with the cut points if the apex is sharp, with the middle itself if it is
        // not.
        thin.fixedThinInfos.push_back(RefFixedThinInfo{{-1, 0.f}, {20, 0.f}, {-1, 0.f}, 0.f});
        const Generated withThin = generate({window({thin})}, kIdentity);
        const Generated without = generate({window({plain})}, kIdentity);
        ASSERT_EQ(withThin.out.size(), 1u) << c.name;
        ASSERT_EQ(without.out.size(), 1u) << c.name;
        ASSERT_TRUE(withThin.out[0].trans.valid) << c.name;
        ASSERT_EQ(withThin.out[0].refCels.size(), 1u) << c.name;
        ASSERT_EQ(without.out[0].refCels.size(), 1u) << c.name;
        const CEL& got = withThin.out[0].refCels[0];
        const CEL& ref = without.out[0].refCels[0];
        ASSERT_EQ(got.fixedThinInfos.size(), 1u) << c.name;
        const FixedThinInfo& t = got.fixedThinInfos[0];
        if (c.cut) {
            // Cut 6 px either side of the apex along the legs (the smoothing
            // afterwards rounds the chord's two corners by about a pixel);
            // the apex is replaced by the chord, 6 cos 30 = 5.2 px from it.
            EXPECT_LT(cv::norm(got.at(t.begin).pos - (apex + 6.f * u)), 1.2) << c.name;
            EXPECT_LT(cv::norm(got.at(t.end).pos - (apex + 6.f * w)), 1.2) << c.name;
            // The chord lies 5.2 px from the apex, and 4.5 leaves room for smoothing. The uncut
            // contour must still pass within 2 px, which shows that smoothing alone does not
            // remove the apex.
            EXPECT_GT(distanceToContour(got, apex), 4.5f) << c.name;
            EXPECT_LT(distanceToContour(ref, apex), 2.0f) << c.name;
        } else {
            // With a cut distance of zero both ends stay on the middle, and the contour must match
            // the plain run vertex by vertex, without tolerance.
            EXPECT_EQ(t.begin, t.middle) << c.name;
            EXPECT_EQ(t.end, t.middle) << c.name;
            ASSERT_EQ(got.points.size(), ref.points.size()) << c.name;
            for (size_t i = 0; i < got.points.size(); ++i) {
                EXPECT_EQ(got.points[i].pos, ref.points[i].pos) << c.name << " vertex " << i;
            }
        }
    };
    for (const Case& c : cases) check(c);
}

// A connection's two ends are pushed outwards along the contour, but the order of the keys must
// survive. In the last row the key at 41 would go to 38, past its neighbour at 40, so it stops at
// 40.001.
TEST(OnlineWinInfoGenerator, ConnectionEndsMoveApartUpToTheNeighbourKeys) {
    struct Case {
        const char* name;
        std::vector<float> keyX;
        // With a single contour, a control point's index equals its key's index.
        std::vector<int> ctrl;  // the connection's control points by key
        std::vector<float> expectedX;
        bool closed;
    };
    const Case cases[] = {
        {"both ends move 3 px", {20, 40, 60, 80}, {1, 2}, {20, 37, 63, 80}, false},
        {"first key of an open contour stays", {20, 40, 60, 80}, {0, 1}, {20, 43, 60, 80}, false},
        {"last key of an open contour stays", {20, 40, 60, 80}, {2, 3}, {20, 40, 57, 80}, false},
        {"stops 0.001 after the previous key", {20, 40, 41, 80}, {2, 3}, {20, 40, 40.001f, 80}, false},
    };
    // A failed assertion stops only its row.
    const auto check = [&](const Case& c) {
        RefCEL line = polyline(straightLine());
        // Keys must be in place before window() is called, because the control points are computed
        // from them there.
        for (float x : c.keyX) line.keys.push_back(onLine(x));
        LearnWindow w = window({line});
        w.features.push_back(connection(w, c.ctrl));
        const Generated g = generate({w}, kIdentity);
        ASSERT_EQ(g.out.size(), 1u) << c.name;
        ASSERT_TRUE(g.out[0].trans.valid) << c.name;
        ASSERT_EQ(g.out[0].refCels.size(), 1u) << c.name;
        const CEL& got = g.out[0].refCels[0];
        ASSERT_EQ(got.keys.size(), c.expectedX.size()) << c.name;
        for (size_t k = 0; k < got.keys.size(); ++k) {
            // The tolerance is well below 0.001, so the row that stops at 40.001 would fail if the
            // key landed right on its neighbour at 40.
            EXPECT_NEAR(got.at(got.keys[k]).pos.x, c.expectedX[k], 2e-4f) << c.name << " key " << k;
        }
        EXPECT_EQ(g.stdoutText, "") << c.name;
        // Every map names each control point's key position as moved.
        for (const CtrlPointMaps* maps : {&g.out[0].ctrlMapsA, &g.out[0].ctrlMaps, &g.out[0].ctrlMapsC}) {
            ASSERT_EQ(maps->pointMap.size(), got.keys.size()) << c.name;
            for (size_t k = 0; k < got.keys.size(); ++k) {
                // The lookup uses the control point's original position while the value is the key
                // after the move, so the maps have to be filled from the moved keys.
                EXPECT_EQ(maps->pointMap.at(w.ctrlPoints[k]), CELsIndex(0, got.keys[k])) << c.name << " key " << k;
            }
        }
    };
    for (const Case& c : cases) check(c);
}

// Three connections are refused, each for its own reason, and the window stays valid regardless.
// Control points 0 and 1 belong to the first contour and 2 to the second.
TEST(OnlineWinInfoGenerator, ConnectionsThatCannotBeFollowedAreSkippedWithTheirMessage) {
    RefCEL a = polyline(straightLine());
    a.keys = {onLine(20), onLine(40)};
    RefCEL b = polyline(straightLine());
    for (RefCELPoint& p : b.points) p.pos.y += 10;
    b.keys = {onLine(60)};
    LearnWindow w = window({a, b});
    w.features.push_back(connection(w, {0, 1, 2}));
    // Joins the first contour's second key to the second contour's key; no path along one contour
    // links them.
    w.features.push_back(connection(w, {1, 2}));
    LearnFeature unknown = connection(w, {0, 1});
    // This position matches no control point of the window, and it is reported with the same
    // message as ends on different contours.
    unknown.ctrlPoints[1] = PointKey(-5, -5);
    w.features.push_back(unknown);

    const Generated g = generate({w}, kIdentity);
    EXPECT_EQ(g.stdoutText,
              "error: connection control point size != 2\n"
              "connection\xE6\x8E\xA7\xE5\x88\xB6\xE7\x82\xB9\xE4\xB8\x8D\xE8\xBF\x9E\xE9\x80\x9A\n"
              "connection\xE6\x8E\xA7\xE5\x88\xB6\xE7\x82\xB9\xE4\xB8\x8D\xE8\xBF\x9E\xE9\x80\x9A\n");
    ASSERT_EQ(g.out.size(), 1u);
    ASSERT_TRUE(g.out[0].trans.valid);
    ASSERT_EQ(g.out[0].refCels.size(), 2u);
    ASSERT_EQ(g.out[0].refCels[0].keys.size(), 2u);
    // The keys still stand where they were set; a connection that was followed would have shifted
    // the one at 40 by 3 px.
    EXPECT_NEAR(g.out[0].refCels[0].at(g.out[0].refCels[0].keys[0]).pos.x, 20.f, 1e-4f);
    EXPECT_NEAR(g.out[0].refCels[0].at(g.out[0].refCels[0].keys[1]).pos.x, 40.f, 1e-4f);
    EXPECT_EQ(g.out[0].ctrlMaps.pointMap.at(w.ctrlPoints[2]).cel, 1);
}

TEST(OnlineWinInfoGenerator, SharedControlPointMapsToItsFirstKey) {
    RefCEL line = polyline(straightLine());
    line.keys = {onLine(20), onLine(40), onLine(60)};
    LearnWindow w = window({line});
    // Done after window(), so there are still three control points for three keys, but just two
    // distinct positions.
    w.ctrlPoints[2] = w.ctrlPoints[0];
    OnlineWinInfoGenerator::Params p;
    p.connectionExtension = 0.0f;
    const Generated g = generate({w}, kIdentity, p);
    ASSERT_EQ(g.out.size(), 1u);
    ASSERT_EQ(g.out[0].refCels.size(), 1u);
    const CEL& got = g.out[0].refCels[0];
    ASSERT_EQ(got.keys.size(), 3u);
    EXPECT_EQ(g.out[0].ctrlMaps.pointMap.size(), 2u);
    // The shared position could stand for key 0 or key 2; the first one wins and the later key
    // does not overwrite it.
    EXPECT_EQ(g.out[0].ctrlMaps.pointMap.at(w.ctrlPoints[0]), CELsIndex(0, got.keys[0]));
}

// Separates two outcomes: a window outside the reference area gets no output entry, while one too
// near the online border is kept but marked invalid.
TEST(OnlineWinInfoGenerator, WindowsAreFilteredPlacedAndJudged) {
    // ref = online + (30, 20): a window's online rectangle is its rect less that.
    const AffineTestRegistrator reg = AffineTestRegistrator::translation(cv::Point2f(30, 20));
    RefCEL line = polyline(straightLine());
    line.keys = {onLine(20)};
    std::vector<LearnWindow> windows = {
        window({line}, cv::Rect2f(-40, 100, 100, 100)),  // outside the reference valid area: dropped
        window({line}, cv::Rect2f(200, 200, 100, 100)),  // well inside
        window({line}, cv::Rect2f(60, 300, 100, 100)),   // online x = 30, inside the 48-px inset: invalid
        window({line}, cv::Rect2f(500, 500, 100, 100)),  // well inside
    };
    windows[3].regionIndex = 7;
    const Generated g = generate(windows, reg, OnlineWinInfoGenerator::Params(), cv::Rect2f(0, 0, 1000, 1000),
                                 cv::Rect2f(0, 0, 1000, 1000));
    ASSERT_EQ(g.out.size(), 3u);
    // The id is the window's position in the input, not in the output, so the numbering starts at
    // 1 here because window 0 was dropped.
    const int ids[] = {1, 2, 3};
    const bool valid[] = {true, false, true};
    for (int k = 0; k < 3; ++k) {
        const OnlineWinInfo& info = g.out[k];
        EXPECT_EQ(info.trans.id, ids[k]);
        EXPECT_EQ(info.trans.valid, valid[k]) << "window " << ids[k];
        EXPECT_EQ(info.trans.refRect, windows[ids[k]].rect);
        EXPECT_NEAR(info.trans.onlineRect.x, windows[ids[k]].rect.x - 30, 1e-3);
        EXPECT_NEAR(info.trans.onlineRect.y, windows[ids[k]].rect.y - 20, 1e-3);
        // An invalid window still carries its id and both rectangles, but no contours and no
        // mapped control points.
        EXPECT_EQ(info.refCels.size(), valid[k] ? 1u : 0u);
        EXPECT_EQ(info.ctrlMaps.pointMap.size(), valid[k] ? 1u : 0u);
    }
    EXPECT_EQ(g.out[2].trans.regionIndex, 7);
    EXPECT_EQ(g.stdoutText, "");
}

// A padding and margin that together exceed the valid area leave no room for
// any window, however large the two are (their sum must not wrap around).
TEST(OnlineWinInfoGenerator, HugePaddingAndMarginLeaveNoWindowValid) {
    const int big = std::numeric_limits<int>::max();
    // Added as 32-bit integers, big + big would typically wrap to -2, which would widen the area
    // instead of closing it and let the window through. The pair {600, 0} needs no overflow:
    // taking 600 px off both sides of 1000 leaves nothing.
    const std::pair<int, int> cases[] = {{big, big}, {big, 1}, {1, big}, {600, 0}};
    RefCEL line = polyline(straightLine());
    line.keys = {onLine(20)};
    const std::vector<LearnWindow> windows = {window({line}, cv::Rect2f(450, 450, 100, 100))};
    for (const auto& c : cases) {
        OnlineWinInfoGenerator::Params p;
        p.padding = c.first;
        p.margin = c.second;
        const Generated g = generate(windows, kIdentity, p, cv::Rect2f(0, 0, 1000, 1000), cv::Rect2f(0, 0, 1000, 1000));
        // The window lies inside the reference area, so it is reported as invalid and not dropped.
        ASSERT_EQ(g.out.size(), 1u);
        EXPECT_FALSE(g.out[0].trans.valid) << c.first << " + " << c.second;
    }
}

namespace {

// Hands back a 3x3 local transform, which the window geometry rejects with
// an OpenCV error, for reference points right of x = 400.
class FailingRightRegistrator : public RegistratorBase {
public:
    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    // Identity everywhere: q receives the mapped point and the returned 2 x 3 matrix is the local
    // transform. Failures therefore come from the opposite direction.
    cv::Mat mapOnlineToRef(cv::Point2f p, cv::Point2f& q) const override {
        q = p;
        return cv::Mat::eye(2, 3, CV_64F);
    }
    cv::Mat mapRefToOnline(cv::Point2f p, cv::Point2f& q) const override {
        q = p;
        // The default window spans x = 100 to 200 and gets a usable transform; a window moved to x
        // = 500 gets the wrong shape. The point itself is mapped correctly in both cases.
        return p.x > 400 ? cv::Mat::eye(3, 3, CV_64F) : cv::Mat::eye(2, 3, CV_64F);
    }
};

}  // namespace

// Each bad window breaks a different rule, and they sit between two good ones, so the last good
// window shows that a failure does not stop the run or spoil later windows.
TEST(OnlineWinInfoGenerator, UnusableWindowDataMakesOnlyThatWindowInvalid) {
    RefCEL line = polyline(straightLine());
    line.keys = {onLine(20), onLine(40)};
    const LearnWindow good = window({line});

    LearnWindow shortList = good;
    shortList.ctrlPoints.pop_back();
    LearnWindow badThin = good;
    // Vertex 999 is past the end of the 55-vertex contour, whereas the -1 entries beside it are
    // accepted as unset.
    badThin.cels.cels[0].fixedThinInfos.push_back(RefFixedThinInfo{{-1, 0.f}, {999, 0.f}, {-1, 0.f}, 0.f});
    LearnWindow onePointThin = good;
    onePointThin.cels.cels[0].points.resize(1);
    // The keys refer to vertices 6 and 20, which no longer exist after the resize, so they and
    // their control points are removed to leave the thin part as the one thing under test.
    onePointThin.cels.cels[0].keys = {};
    onePointThin.ctrlPoints = {};
    onePointThin.cels.cels[0].fixedThinInfos.push_back(RefFixedThinInfo{{-1, 0.f}, {0, 0.f}, {-1, 0.f}, 0.f});
    LearnWindow swappedIds = window({line, line});
    // The contours are identical and exchange just their ids, 0 and 1, so each id disagrees with
    // its position.
    std::swap(swappedIds.cels.cels[0].id, swappedIds.cels.cels[1].id);
    LearnWindow failing = good;
    failing.rect.x = 500;

    const std::vector<LearnWindow> windows = {good, shortList, badThin, swappedIds, failing, good};
    const Generated g = generate(windows, FailingRightRegistrator());
    ASSERT_EQ(g.out.size(), windows.size());
    const bool valid[] = {true, false, false, false, false, true};
    for (size_t k = 0; k < windows.size(); ++k) {
        EXPECT_EQ(g.out[k].trans.valid, valid[k]) << "window " << k;
        EXPECT_EQ(g.out[k].refCels.empty(), !valid[k]) << "window " << k;
        EXPECT_EQ(g.out[k].ctrlMaps.pointMap.empty(), !valid[k]) << "window " << k;
    }
    // The wording after "placement failed: " comes from OpenCV, so it is taken from the actual
    // output; 18 is the length of that phrase. This fixes the order and text of the other
    // messages, and the two checks that follow cover the borrowed part.
    EXPECT_EQ(g.stdoutText,
              "error: window 1 has fewer control points than keys\n"
              "error: window 2 thin part outside its contour\n"
              "error: window 3 contour id != position\n"
              "error: window 4 placement failed: " +
                  g.stdoutText.substr(g.stdoutText.find("placement failed: ") + 18));
    EXPECT_NE(g.stdoutText.find("OpenCV"), std::string::npos);
    // An OpenCV error text may end in its own line break, which must not produce an empty line in
    // the output.
    EXPECT_EQ(g.stdoutText.find("\n\n"), std::string::npos);

    // A thin part on a one-point contour walks nowhere and moves nothing.
    const Generated single = generate({onePointThin}, kIdentity);
    // at(0) throws if there is no output, where indexing with [] would be undefined.
    EXPECT_TRUE(single.out.at(0).trans.valid);
}

TEST(OnlineWinInfoGenerator, RoundSpotsArePlacedLikeWindows) {
    // ref = online + (30, 20)
    const AffineTestRegistrator reg = AffineTestRegistrator::translation(cv::Point2f(30, 20));
    // The second value and second radius differ from the first ones, so mixing them up would show
    // in the results.
    auto spot = [](int id, cv::Point2f c, float value, float r) {
        CircleSpot s;
        s.id = id;
        s.center = c;
        s.value = value;
        s.secondValue = value + 1;
        s.radius = r;
        s.secondRadius = r + 2;
        return s;
    };
    // A spot is treated as a square of its first radius around the centre. Spot 11 spans x = -5 to
    // 15 and leaves the area; spot 14 spans 60 to 80, which is 30 to 50 online.
    const std::vector<CircleSpot> spots = {
        spot(11, {5, 300}, 50, 10),    // its square leaves the reference valid area: dropped
        spot(12, {300, 300}, 50, 10),  // placed
        spot(13, {400, 300}, 9.5f, 10),  // value below 10: invalid
        spot(14, {70, 300}, 50, 10),   // online x 30..50 reaches into the 48-px inset: invalid
    };
    std::vector<WindowPlacement> out;
    OnlineWinInfoGenerator(OnlineWinInfoGenerator::Params())
        .generateAll(spots, reg, cv::Rect2f(0, 0, 1000, 1000), cv::Rect2f(0, 0, 1000, 1000), out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].trans.valid);
    // Two numbers are kept apart: the placement's id is the spot's position in the input, while
    // sourceId is the spot's own id. An invalid placement keeps the first and has 0 for the
    // second.
    EXPECT_EQ(out[0].trans.id, 1);
    EXPECT_EQ(out[0].sourceId, 12);
    // The side is twice the first radius, 20 px; the second radius of 12 is passed on but does not
    // enlarge the square.
    EXPECT_EQ(out[0].trans.refRect, cv::Rect2f(290, 290, 20, 20));
    EXPECT_NEAR(out[0].trans.onlineRect.x, 260, 1e-3);
    EXPECT_EQ(out[0].halfSize, cv::Point2f(10, 10));
    EXPECT_EQ(out[0].spotValues[0], 50.f);
    EXPECT_EQ(out[0].spotValues[1], 51.f);
    EXPECT_EQ(out[0].spotRadius[0], 10.f);
    EXPECT_EQ(out[0].spotRadius[1], 12.f);
    EXPECT_FALSE(out[1].trans.valid);
    EXPECT_EQ(out[1].sourceId, 0);
    EXPECT_FALSE(out[2].trans.valid);
    EXPECT_EQ(out[2].trans.id, 3);
    EXPECT_EQ(out[2].sourceId, 0);
}
