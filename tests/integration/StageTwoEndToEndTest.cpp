#include "learning/flow/PCBLearningFlow.h"

#include "pipeline/records/OnlineWinInfo.h"
#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "tools/board/SyntheticBoard.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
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

template <class Record>
void addFound(const std::vector<Record>& records, const WindowTransInfo& w, std::vector<Found>& out) {
    for (const Record& r : records) {
        Found f;
        f.code = r.type;
        f.window = w.id;
        for (const cv::Point2f& p : r.points) f.points.push_back(p + w.refRect.tl());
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

float nearest(const std::vector<cv::Point2f>& points, cv::Point2d place) {
    double best = 1e9;
    for (const cv::Point2f& p : points) best = std::min(best, cv::norm(cv::Point2d(p) - place));
    return static_cast<float>(best);
}

// A board's stage two run the way a host runs it: stage one, its blob into
// the learn set's store, stage two.
struct StageRun {
    board::SyntheticBoard board;
    std::unique_ptr<PCBLearningFlow> flow;
    cv::Mat blob;
};

StageRun runStageTwo(const board::BoardOptions& o, const std::string& name) {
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

void report(const StageRun& r) {
    const std::vector<Found> found = foundDefects(r.flow->inspection());
    std::printf("status %d, %zu defects found, %zu injected\n", r.flow->getStatus(), found.size(),
                r.board.defects.size());
    for (const board::InjectedDefect& d : r.board.defects)
        std::printf("injected %s code %d window %d at (%.1f, %.1f) depth %.2f\n", d.kind.c_str(), d.code, d.window,
                    d.ref.x, d.ref.y, d.depth);
    for (const Found& f : found) {
        cv::Point2f c(0, 0);
        for (const cv::Point2f& p : f.points) c += p;
        if (!f.points.empty()) c *= 1.f / f.points.size();
        std::printf("found code %d window %d at (%.1f, %.1f) n %zu depth %.2f\n", f.code, f.window, c.x, c.y,
                    f.points.size(), f.depth);
    }
    int valid = 0;
    for (const OnlineWinInfo& w : r.flow->context().windows) valid += w.trans.valid;
    std::printf("windows %zu valid %d\n", r.flow->context().windows.size(), valid);
}

board::BoardOptions defaultBoard() {
    board::BoardOptions o;
    o.seed = 5;
    return o;
}

}  // namespace

TEST(StageTwoEndToEnd, Explore) {
    const StageRun r = runStageTwo(defaultBoard(), "explore");
    report(r);
    EXPECT_EQ(r.flow->getStatus(), 2);
}
