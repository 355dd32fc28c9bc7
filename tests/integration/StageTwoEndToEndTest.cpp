#include "learning/flow/PCBLearningFlow.h"

#include "pipeline/records/OnlineWinInfo.h"
#include "foundation/models/DoubleLineModel.h"
#include "platform/offlinedata/LearnWindow.h"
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
        std::printf("injected %s code %d window %d feature %d at (%.1f, %.1f) depth %.2f length %.2f size %.2f -> %.2f\n", d.kind.c_str(), d.code, d.window,
                    d.feature, d.ref.x, d.ref.y, d.depth, d.length, d.refSize, d.size);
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
    for (const OnlineWinInfo& w : r.flow->context().windows)
        for (const FeatureItem& it : w.featureItems)
            if (it.info && it.info->type == 120)
            {
                float rw = 0.f;
                if (it.refCels.size() == 2) {
                    std::vector<cv::Point2f> a, b;
                    for (const CELPoint& p : it.refCels[0].points) a.push_back(p.pos);
                    for (const CELPoint& p : it.refCels[1].points) b.push_back(p.pos);
                    DoubleLineModel m;
                    m.fit(a, b, it.work.lineMeasure.angle);
                    rw = m.width();
                }
                std::printf("line w%d matched %d nominal %.2f width %.2f refwidth %.2f angle %.1f cels %zu\n", w.trans.id, it.matched,
                            it.info->nominalWidth, it.work.lineMeasure.width, rw, it.work.lineMeasure.angle, it.onlineCels.size());
            }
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

TEST(StageTwoEndToEnd, ExploreClean) {
    board::BoardOptions o = defaultBoard();
    o.defects = 0;
    const StageRun r = runStageTwo(o, "explore-clean");
    report(r);
    const StageTwoResult& s = r.flow->stageTwo();
    std::printf("gray levels %.1f %.1f weight %f %f %f %f %f etch %d %f\n", s.grayLevels.low, s.grayLevels.high,
                s.colorWeight.r, s.colorWeight.g, s.colorWeight.b, s.colorWeight.bias, s.colorWeight.valid, s.etch.found, s.etch.etchSize);
    EXPECT_EQ(r.flow->getStatus(), 2);
    const cv::Matx23d& m = r.board.refToOnline;
    const OnlineWinInfo& w = r.flow->context().windows[0];
    const FeatureItem& it = w.featureItems[0];
    for (int e = 0; e < 2; ++e) {
        const CEL& c = it.refCels[e];
        const CELPoint& q = c.points[c.points.size() / 2];
        const cv::Point2d rp = cv::Point2d(q.pos) + cv::Point2d(w.trans.refRect.tl());
        const cv::Point2d n(-q.dir.y, q.dir.x);
        std::printf("edge %d at (%.1f %.1f) n (%.2f %.2f)\n", e, rp.x, rp.y, n.x, n.y);
        for (int k = -6; k <= 6; ++k) {
            const cv::Point2d pp = rp + n * k;
            const cv::Point2d op(m(0, 0) * pp.x + m(0, 1) * pp.y + m(0, 2), m(1, 0) * pp.x + m(1, 1) * pp.y + m(1, 2));
            const int x = cvRound(op.x), y = cvRound(op.y);
            std::printf("k %d gray %d thr %d bin %d\n", k, r.flow->context().grayImage.at<uchar>(y, x),
                        r.flow->context().thresholdMap.at<uchar>(y, x), r.flow->context().binaryImage.at<uchar>(y, x));
        }
    }
}
