#include "learning/flow/PCBLearningFlow.h"
#include "learning/flow/StageTwoReport.h"

#include "pipeline/records/FeatureCodes.h"
#include "platform/offlinedata/ResultStore.h"
#include "tools/board/Motif.h"
#include "tools/board/SyntheticBoard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The result view of a learning run on a generated board: every defect the
// detectors report is marked where the generator drew it.

namespace {

struct Mark {
    int window = -1;
    int code = 0;
    cv::Point2f at;
};

template <class Record>
void addMarks(const std::vector<Record>& records, int window, std::vector<Mark>& out) {
    for (const Record& r : records) out.push_back({window, r.type, r.markCenter});
}

std::vector<Mark> marksOf(const OrvalisResult& result) {
    std::vector<Mark> out;
    for (const WindowResult& w : result.windows) {
        for (const FeatureDefects& d : w.featureDefects) {
            addMarks(d.lineDefects, w.window.id, out);
            addMarks(d.padDefects, w.window.id, out);
            addMarks(d.polygonDefects, w.window.id, out);
        }
    }
    return out;
}

cv::Point2f online(const board::SyntheticBoard& b, cv::Point2d ref) {
    const cv::Point2d p = board::refToOnlinePoint(b, ref);
    return cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
}

double distanceToSegment(cv::Point2f p, cv::Point2f a, cv::Point2f b) {
    const cv::Point2f ab = b - a;
    const float t = std::clamp((p - a).dot(ab) / std::max(ab.dot(ab), 1e-6f), 0.f, 1.f);
    return cv::norm(p - (a + t * ab));
}

// How far a mark lies from where the generator drew the defect, online. A
// line drawn too wide or too narrow is that along its whole length, and the
// detector reports it per line feature: any point of the line between its
// ends counts. Every other kind has one place.
double offset(const board::SyntheticBoard& b, const board::InjectedDefect& d, cv::Point2f mark) {
    if (d.code == defect::kLineTooWide || d.code == defect::kLineTooNarrow) {
        for (const board::Motif& m : b.model.windows.at(d.window).motifs) {
            if ((m.params.a + m.params.b) * 0.5 == d.ref)
                return distanceToSegment(mark, online(b, m.params.a), online(b, m.params.b));
        }
    }
    return cv::norm(mark - online(b, d.ref));
}

// The share of directions around c in which the mark's ring (radius 30, 5
// px wide) shows its red at 28, 30 or 32 px; a defect's own dots may cover
// one of them.
double redRing(const cv::Mat& view, cv::Point2f c) {
    int red = 0, all = 0;
    for (int k = 0; k < 72; ++k) {
        const double a = k * CV_PI / 36.0;
        bool inside = false, hit = false;
        for (const double r : {28.0, 30.0, 32.0}) {
            const cv::Point p(cvRound(c.x + r * std::cos(a)), cvRound(c.y + r * std::sin(a)));
            if (!cv::Rect(cv::Point(), view.size()).contains(p)) continue;
            inside = true;
            hit = hit || view.at<cv::Vec3b>(p) == cv::Vec3b(0, 0, 255);
        }
        all += inside;
        red += hit;
    }
    return all == 0 ? 0.0 : static_cast<double>(red) / all;
}

}  // namespace

TEST(ResultViewMarks, EveryMarkLiesAtItsDefect) {
    const TempFolder store("orvalis_marks");
    board::BoardOptions o;
    o.seed = 5;
    const board::SyntheticBoard b = board::generateBoard(o);
    PCBOfflineDataRef ref = b.learnSet;
    ref.path2 = store.string();
    {
        PCBLearningFlow one(ref);
        one.inputImage(b.panel);
        one.learnStageOne();
        ASSERT_EQ(one.getStatus(), Finished);
        ASSERT_TRUE(ResultStore(ref.path2).put(one.getSerializedResultStageOne()));
    }
    PCBLearningFlow flow(ref);
    flow.inputImage(b.panel);
    flow.learnStageTwo();
    ASSERT_EQ(flow.getStatus(), Finished);

    const OrvalisResult marked = StageTwoReport::markedResult(flow);
    const std::vector<Mark> marks = marksOf(marked);
    ASSERT_FALSE(marks.empty());
    int longProtrusionWindow = -1;
    for (const board::InjectedDefect& d : b.defects)
        if (d.kind == "polygon long protrusion") longProtrusionWindow = d.window;
    std::set<const board::InjectedDefect*> markedDefects;
    for (const Mark& m : marks) {
        SCOPED_TRACE("code " + std::to_string(m.code) + " in window " + std::to_string(m.window));
        const board::InjectedDefect* injected = nullptr;
        for (const board::InjectedDefect& d : b.defects)
            if (d.window == m.window && d.code == m.code) injected = &d;
        // The square pad with the long protrusion also reports a nick at the
        // end of the bumped edge (see the end-to-end test); nothing was drawn
        // there.
        if (injected == nullptr) {
            EXPECT_EQ(m.code, defect::kPolygonNick);
            EXPECT_EQ(m.window, longProtrusionWindow);
            continue;
        }
        markedDefects.insert(injected);
        // A bump's points lie between the reference edge and its depth.
        EXPECT_LE(offset(b, *injected, m.at), 2.0 + injected->depth) << m.at;
    }
    // Every kind but the long protrusion is reported on this board.
    EXPECT_EQ(markedDefects.size(), b.defects.size() - 1);
    for (const Mark& m : marks) EXPECT_NE(m.at, cv::Point2f(0.f, 0.f));

    // The result view draws the marks there, and nothing at the origin.
    const cv::Mat blob = flow.getSerializedResultStageTwo();
    cv::Mat view;
    for (const StageTwoReport::View& v : StageTwoReport::views(flow))
        if (v.name == "result") view = v.image;
    ASSERT_FALSE(view.empty());
    for (const Mark& m : marks) EXPECT_GE(redRing(view, m.at), 0.9) << m.at;
    EXPECT_EQ(redRing(view, cv::Point2f(0.f, 0.f)), 0.0);

    // The flow's own records keep the marks the detectors gave them.
    for (const Mark& m : marksOf(flow.inspection())) EXPECT_EQ(m.at, cv::Point2f(0.f, 0.f));
    EXPECT_EQ(cv::norm(flow.getSerializedResultStageTwo(), blob, cv::NORM_INF), 0.0);
}
