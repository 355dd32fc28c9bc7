#include "learning/flow/Orvalis4Learn.h"

#include "learning/results/ResultBlob.h"
#include "learning/results/StageTwoResult.h"
#include "platform/offlinedata/LearnWindow.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/RefTarget.h"
#include "tests/learning/flow/FlowTestSupport.h"
#include "tools/board/SyntheticBoard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Inputs a host can hand the facade that leave window generation some
// windows but lose every one of them in a later window step: stage two then
// ends as generation does when it places none.

namespace {

// A board of one row of two windows, so that every window reaches the
// board's lower edge.
board::SyntheticBoard oneRowBoard() {
    board::BoardOptions o;
    o.seed = 5;
    o.units = 1;
    o.unitColumns = 2;
    o.unitRows = 1;
    o.defects = 0;
    return board::generateBoard(o);
}

board::SyntheticBoard smallBoard() { return flowtest::smallBoard(); }

// The lowest online row any window's reference rectangle maps to.
double lowestWindowRow(const board::SyntheticBoard& b) {
    const cv::Matx23d& m = b.refToOnline;
    double lowest = 0.0;
    for (const LearnWindow& w : b.learnSet.impl->board.windows) {
        for (const float x : {w.rect.x, w.rect.x + w.rect.width}) {
            const float y = w.rect.y + w.rect.height;
            lowest = std::max(lowest, m(1, 0) * x + m(1, 1) * y + m(1, 2));
        }
    }
    return lowest;
}

struct Case {
    const char* what;
    board::SyntheticBoard (*board)();
    // Changes the learn set after stage one.
    std::function<void(PCBOfflineDataImpl&)> change;
    // The panel stage two sees.
    std::function<cv::Mat(const board::SyntheticBoard&)> panel;
    const char* lastStep;  // the line of the step that loses the windows
};

cv::Mat wholePanel(const board::SyntheticBoard& b) { return b.panel; }

}  // namespace

TEST(StageTwoWindowLoss, EndsAsWithoutWindowsAfterTheStepThatLosesThem) {
    const Case cases[] = {
        // The critical image must cover the reference image for the contours
        // of a window to be taken.
        {"critical image of one pixel", smallBoard,
         [](PCBOfflineDataImpl& d) { d.criticalImage.image = cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)); }, wholePanel,
         "learn stage two contourization OK"},
        {"no critical image", smallBoard, [](PCBOfflineDataImpl& d) { d.criticalImage.image = cv::Mat(); },
         wholePanel, "learn stage two contourization OK"},
        // The registration targets' places lie 25 reference pixels below
        // their rings, so registration puts the windows 25 px too high; the
        // view ends 2 rows above the windows' lower edge. Micro registration
        // finds each window where it is, reaching past the image.
        {"windows micro-registered past the image", oneRowBoard,
         [](PCBOfflineDataImpl& d) {
             for (RefTarget& t : d.registrationTargets.targets) t.refLoc.y += 2 * 25;  // registration frame
         },
         [](const board::SyntheticBoard& b) {
             return b.panel.rowRange(0, static_cast<int>(lowestWindowRow(b)) - 2).clone();
         },
         "learn stage two microRegistrator OK"},
        // A border mask of the format may have no pixels.
        {"border masks without pixels", smallBoard,
         [](PCBOfflineDataImpl& d) {
             for (BorderMask& m : d.board.borderMasks) m.mask = cv::Mat();
         },
         wholePanel, "learn stage two prepare windows OK"},
        {"regions naming no border mask", smallBoard,
         [](PCBOfflineDataImpl& d) {
             for (LearnWindow& w : d.board.windows) w.regionIndex = static_cast<int>(d.board.borderMasks.size());
         },
         wholePanel, "learn stage two prepare windows OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder store("orvalis_windowloss");
        const board::SyntheticBoard b = c.board();
        PCBOfflineDataRef ref = b.learnSet;
        ref.path2 = store.string();
        flowtest::storeStageOne(ref, b.panel);
        if (::testing::Test::HasFatalFailure()) return;
        c.change(*ref.impl);
        Orvalis4Learn learn(ref);
        learn.inputImage(c.panel(b));
        const size_t mark = flowtest::logMark();
        learn.learnStageTwo();
        EXPECT_EQ(learn.getStatus(), NoValidWindows);

        std::vector<std::string> lines;
        for (const flowtest::LogRecord& r : flowtest::logSince(mark))
            if (r.tag == "learnStageTwo") lines.push_back(r.message);
        // Generation placed windows; the step named lost them and the stage
        // ended right there.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "learn stage two filterValidWindows: 0"), 0);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.lastStep);
        EXPECT_EQ(lines.back(), "learn stage two not have valid windows");
        EXPECT_TRUE(flowtest::errorsSince(mark).empty());

        PCBOfflineDataRef head;
        StageTwoResult stored;
        ASSERT_TRUE(ResultBlob::decode(learn.getSerializedResultStageTwo(), head, stored));
        EXPECT_EQ(stored.status, NoValidWindows);
    }
}
