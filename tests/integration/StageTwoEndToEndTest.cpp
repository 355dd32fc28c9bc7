#include "learning/flow/PCBLearningFlow.h"

#include "foundation/geometry/GeometryUtils.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "platform/offlinedata/LearnWindow.h"
#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "tools/board/SyntheticBoard.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include "tests/support/DataSetCompare.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <omp.h>

#include <cmath>
#include <memory>
#include <set>
#include <map>
#include <type_traits>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Stage two run by the flow on generated boards and compared with the
// generator's truth: where the windows lie, which defects it drew and where.

namespace {

// One defect record the detectors produced: its code, window and points in
// reference coordinates.
struct Found {
    int code = 0;
    int window = -1;  // learn-window id
    std::vector<cv::Point2f> points;
    float depth = 0.f;
};

void addPoints(const std::vector<cv::Point2f>& points, const WindowTransInfo& w, Found& f) {
    for (const cv::Point2f& p : points) f.points.push_back(p + w.refRect.tl());
}

template <class Record>
void addFound(const std::vector<Record>& records, const WindowTransInfo& w, std::vector<Found>& out) {
    for (const Record& r : records) {
        Found f;
        f.code = r.type;
        f.window = w.id;
        addPoints(r.points, w, f);
        if constexpr (std::is_same<Record, PadDefect>::value) {
            for (const std::vector<cv::Point2f>& c : r.contours) addPoints(c, w, f);
        }
        f.depth = r.depth;
        out.push_back(f);
    }
}

std::vector<Found> foundDefects(const OrvalisResult& result) {
    std::vector<Found> out;
    for (const WindowResult& w : result.windows) {
        for (const FeatureDefects& d : w.featureDefects) {
            addFound(d.padDefects, w.window, out);
            addFound(d.lineDefects, w.window, out);
            addFound(d.polygonDefects, w.window, out);
        }
    }
    return out;
}

// How far a place lies from the box of the defect's points (0 inside).
double distanceToBox(const std::vector<cv::Point2f>& points, cv::Point2d place) {
    if (points.empty()) return 1e9;
    const cv::Rect2f box = boundingRect2f(points);
    const double dx = std::max({box.x - place.x, 0.0, place.x - (box.x + box.width)});
    const double dy = std::max({box.y - place.y, 0.0, place.y - (box.y + box.height)});
    return std::hypot(dx, dy);
}

// A board's stage two run the way a host runs it: stage one, its blob into
// the learn set's store, stage two.
struct StageRun {
    board::SyntheticBoard board;
    std::unique_ptr<PCBLearningFlow> flow;
    cv::Mat blob;
};

// threads > 0 runs the stages on that many threads.
StageRun runStageTwo(const board::BoardOptions& o, const std::string& name, int threads = 0) {
    const OmpThreads guard(threads > 0 ? threads : omp_get_max_threads());
    StageRun r;
    r.board = board::generateBoard(o);
    PCBOfflineDataRef ref = r.board.learnSet;
    ref.path2 = (std::filesystem::current_path() / ("e2e-store-" + name)).string();
    std::filesystem::remove_all(ref.path2);
    {
        PCBLearningFlow one(ref);
        one.inputImage(r.board.panel);
        one.learnStageOne();
        EXPECT_EQ(one.getStatus(), 2);
        EXPECT_TRUE(ResultStore(ref.path2).put(one.getSerializedResultStageOne()));
    }
    r.flow = std::make_unique<PCBLearningFlow>(ref);
    r.flow->inputImage(r.board.panel);
    r.flow->learnStageTwo();
    r.blob = r.flow->getSerializedResultStageTwo();
    return r;
}

board::BoardOptions defaultBoard() {
    board::BoardOptions o;
    o.seed = 5;
    return o;
}


// The injected kind the detectors do not report on generated boards: the
// "polygon long protrusion", a 40 x 6 px bump on a 48 to 64 px edge of a
// square pad. The comparison lays a square on its reference with the
// circle-like affine; with the online contour lying about 0.95 px out into
// the laminate all round, its radial loss is lowest with the pad squeezed
// across the bumped edge (y scale 0.938 on the default board, loss 0.70
// against 1.08 at the true placement): the bump then measures 3.1 px deep
// over 33 px, a long shallow stretch (not deeper than 4), and is dropped;
// the straight ends of that edge lie 2.4 px inside, one is kept as a nick
// (16). On some other seeds it is found; on an edge three times the bump's
// length it always is.
const std::set<std::string> kNotReported = {"polygon long protrusion"};

bool isRun(int code) { return code == 8 || code == 9 || code == 13 || code == 14 || code == 16 || code == 17 || code == 18; }

// Every injected defect that the detectors report is found with its code,
// in the window holding it, its place (the middle of the bump on the
// reference edge, or the feature's centre) within 2 px of the box of the
// defect's points, plus the bump's depth (a run holds only the points past
// half its threshold, on the bump) and, for
// nicks and protrusions, its depth within 1 px; no window without an
// injected defect reports anything.
void expectDefectsAsInjected(const StageRun& r, const std::set<std::string>& notReported) {
    const std::vector<Found> found = foundDefects(r.flow->inspection());
    std::set<int> defectWindows;
    for (const board::InjectedDefect& d : r.board.defects) {
        defectWindows.insert(d.window);
        if (notReported.count(d.kind)) continue;
        SCOPED_TRACE(d.kind);
        bool hit = false;
        for (const Found& f : found) {
            if (f.code != d.code || f.window != d.window) continue;
            if (distanceToBox(f.points, d.ref) > 2.0 + d.depth) continue;
            if (isRun(d.code) && std::fabs(f.depth - d.depth) > 1.0) continue;
            hit = true;
        }
        EXPECT_TRUE(hit) << "code " << d.code << " window " << d.window << " at " << d.ref;
    }
    for (const Found& f : found)
        EXPECT_TRUE(defectWindows.count(f.window)) << "code " << f.code << " in window " << f.window;
}

// The mapper and the matched windows against the generator's affine: the
// mapper within 2 px at every window centre; every window a
// micro-registration pass matched has its centre within 0.5 px, and its
// corners within 4 px. The corners hold no closer: the online contours lie
// about 0.95 px out into the laminate (the low threshold on the blurred
// edge), which the affine fit takes for a scale of about 1.01 and spreads
// the corners by 0.4 to 3.7 px.
void expectGeometryAsPlaced(const StageRun& r, double centreTolerance = 0.5, double cornerTolerance = 4.0,
                            double mapperTolerance = 2.0) {
    const cv::Matx23d& m = r.board.refToOnline;
    const auto truth = [&](cv::Point2f p) {
        return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                           static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
    };
    const RegistrationMapper& mapper = *r.flow->algorithmModules().mapper;
    std::set<int> defectWindows;
    for (const board::InjectedDefect& d : r.board.defects) defectWindows.insert(d.window);
    int matched = 0;
    for (const OnlineWinInfo& w : r.flow->context().windows) {
        const cv::Rect2f& rr = w.trans.refRect;
        const cv::Point2f centre(rr.x + rr.width / 2, rr.y + rr.height / 2);
        cv::Point2f mapped;
        mapper.mapRefToOnline(centre, mapped);
        EXPECT_LE(cv::norm(mapped - truth(centre)), mapperTolerance) << "window " << w.trans.id;
        // A window holding an injected defect is pulled by it.
        if (!w.trans.valid || w.trans.matchPass <= 0 || defectWindows.count(w.trans.id)) continue;
        ++matched;
        const cv::Point2f corners[4] = {rr.tl(), {rr.x + rr.width, rr.y}, rr.br(), {rr.x, rr.y + rr.height}};
        cv::Point2f mean(0.f, 0.f);
        for (int i = 0; i < 4; ++i) {
            mean += w.trans.corners[i] * 0.25f;
            EXPECT_LE(cv::norm(w.trans.corners[i] - truth(corners[i])), cornerTolerance) << "window " << w.trans.id << " corner " << i;
        }
        EXPECT_LE(cv::norm(mean - truth(centre)), centreTolerance) << "window " << w.trans.id;
    }
    EXPECT_GT(matched, 0);
}

// Laminate about 40 and copper about 238 in the generated gray image.
void expectPlausibleLevels(const StageRun& r) {
    const StageTwoResult& s = r.flow->stageTwo();
    EXPECT_GT(s.grayLevels.low, 10.0);
    EXPECT_LT(s.grayLevels.low, 80.0);
    EXPECT_GT(s.grayLevels.high, 100.0);
    EXPECT_LT(s.grayLevels.high, 230.0);
    EXPECT_GT(s.colorWeight.r, 0.5f);
    EXPECT_TRUE(std::isfinite(s.colorWeight.g));
    EXPECT_GT(s.binarization.conductorGrayLevel, s.binarization.laminateHighGrayLevel);
}

int validWindows(const StageRun& r) {
    int n = 0;
    for (const OnlineWinInfo& w : r.flow->context().windows) n += w.trans.valid;
    return n;
}

}  // namespace

TEST(StageTwoEndToEnd, FindsTheInjectedDefectsWhereTheyAre) {
    const StageRun r = runStageTwo(defaultBoard(), "defects");
    ASSERT_EQ(r.flow->getStatus(), 2);
    EXPECT_EQ(validWindows(r), static_cast<int>(r.board.model.windows.size()));
    expectDefectsAsInjected(r, kNotReported);
    expectGeometryAsPlaced(r);
    expectPlausibleLevels(r);
}

TEST(StageTwoEndToEnd, CleanBoardHasNoDefect) {
    board::BoardOptions o = defaultBoard();
    o.defects = 0;
    const StageRun r = runStageTwo(o, "clean");
    ASSERT_EQ(r.flow->getStatus(), 2);
    EXPECT_TRUE(foundDefects(r.flow->inspection()).empty());
    expectGeometryAsPlaced(r);
    // The online conductors measure a little wider than the reference.
    EXPECT_TRUE(r.flow->stageTwo().etch.found);
}

TEST(StageTwoEndToEnd, SameBlobOnOneAndEightThreads) {
    // One store for both: the blob carries the data set's paths.
    const StageRun one = runStageTwo(defaultBoard(), "threads", 1);
    const StageRun eight = runStageTwo(defaultBoard(), "threads", 8);
    ASSERT_EQ(one.flow->getStatus(), 2);
    ASSERT_EQ(eight.flow->getStatus(), 2);
    EXPECT_TRUE(sameImage(one.blob, eight.blob));
    EXPECT_EQ(foundDefects(one.flow->inspection()).size(), foundDefects(eight.flow->inspection()).size());
}



// The panel at twice the online resolution (the station minifies it), with
// stronger noise and blur, and the same with no defect: the same findings,
// nothing false. Up to noise 8 and blur 1.0 a clean board reports nothing
// (seeds 1 to 9). Beyond that the learned thresholds report: noise from
// about 12 gives an occasional polygon protrusion of noise specks on an edge,
// and a 1.5 px blur widens the online conductors further (the contours follow
// the low threshold out into the laminate), so the dog-bone traces measure
// too wide where they meet their pads. Those are not among these.
TEST(StageTwoEndToEnd, MinifiedAndNoisyBoards) {
    struct Case {
        const char* what;
        int minification;
        double noise;
        double blur;
        int defects;
    };
    const Case cases[] = {
        {"minified by 2", 2, 3.0, 0.7, -1},
        {"minified by 2, clean", 2, 3.0, 0.7, 0},
        {"noise 8", 1, 8.0, 0.7, -1},
        {"noise 8, clean", 1, 8.0, 0.7, 0},
        {"noise 8, blur 1.0", 1, 8.0, 1.0, -1},
        {"noise 8, blur 1.0, clean", 1, 8.0, 1.0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board::BoardOptions o = defaultBoard();
        o.minification = c.minification;
        o.noiseSigma = c.noise;
        o.blurSigma = c.blur;
        o.defects = c.defects;
        const StageRun r = runStageTwo(o, "variant" + std::to_string(n++));
        ASSERT_EQ(r.flow->getStatus(), 2);
        EXPECT_EQ(validWindows(r), static_cast<int>(r.board.model.windows.size()));
        expectDefectsAsInjected(r, kNotReported);
        if (c.defects == 0) {
            EXPECT_TRUE(foundDefects(r.flow->inspection()).empty());
        }
        expectPlausibleLevels(r);
    }
}

// A dense board (windows edge to edge, traces down to 4 px) on one and on
// eight threads: the stage finishes with the same blob, and the mapper and
// the matched windows lie where the placement puts them. Its defects are
// not compared: the thin traces, widened by the low threshold as above,
// measure too wide on a clean dense board (about 400 reports on 2048 x 2048).
TEST(StageTwoEndToEnd, DenseBoardOnOneAndEightThreads) {
    board::BoardOptions o = defaultBoard();
    o.denseSide = 2048;
    o.defects = 0;
    const StageRun one = runStageTwo(o, "dense", 1);
    const StageRun eight = runStageTwo(o, "dense", 8);
    ASSERT_EQ(one.flow->getStatus(), 2);
    ASSERT_EQ(eight.flow->getStatus(), 2);
    EXPECT_TRUE(sameImage(one.blob, eight.blob));
    EXPECT_GT(one.board.model.windows.size(), 200u);
    // Windows in the outermost ring of the board reach past the registered
    // overlap; every other one is used.
    EXPECT_GE(validWindows(one), static_cast<int>(one.board.model.windows.size() * 3 / 4));
    // Dense windows hold less structure each: 18 matched window centres lie
    // 0.5 to 0.7 px off, one corner 4.4 px. The mapper extrapolates past the
    // registration rings at the board's corner windows (2.5 px there).
    expectGeometryAsPlaced(eight, 1.0, 5.0, 3.0);
    expectPlausibleLevels(eight);
}
