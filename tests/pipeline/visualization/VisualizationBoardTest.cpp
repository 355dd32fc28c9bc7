/*
 * Draws a generated circuit board through Visualization and checks the pictures against the
 * generator's own ground truth. BoardViews builds the board once, places its windows by the known
 * affine and enters the injected defects both into the per-window records and into the result;
 * boardViews() shares that one const instance between the tests. The tests draw on clones of the
 * panel and reference images, then look at single pixels, view sizes or PNG files read back from a
 * temporary folder.
 */
#include "pipeline/records/OrvalisResult.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/records/DrillWinInfo.h"
#include "pipeline/visualization/Visualization.h"
#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/TempFolder.h"
#include "tools/board/SyntheticBoard.h"

#include "platform/offlinedata/LearnWindow.h"
#include "platform/offlinedata/OfflineDataBlocks.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// Maps a point by a 2 x 3 affine: the sums run in double and are narrowed to float at the end.
// With rows (1, 0, 5) and (0, 1, 7), the point (2, 3) goes to (7, 10).
cv::Point2f apply(const cv::Matx23d& m, cv::Point2f p) {
    return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                       static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

// A generated board with its windows placed by the generator's true affine
// (what registration and micro registration should find on a clean board):
// the reference contours, one matched item per feature, and each injected
// defect entered into its feature's measurements and into the result.
struct BoardViews {
    board::SyntheticBoard board;
    cv::Mat refImage;
    // Holds the features that FeatureItem::info points at, so it must not be resized or reassigned
    // once the items are built, and it has to live as long as the windows or any copy of them.
    std::vector<LearnWindow> learnWindows;
    std::vector<OnlineWinInfo> windows;
    OrvalisResult result;

    BoardViews() {
        board::BoardOptions o;
        o.seed = 3;
        o.units = 1;
        o.unitColumns = 2;
        o.unitRows = 2;
        board = board::generateBoard(o);
        PCBLearnOfflineDataAccessor accessor(board.learnSet);
        // Cloned so that the pixels do not depend on the accessor, which ends with the
        // constructor.
        refImage = accessor.getReferenceImage()->image.clone();
        learnWindows = accessor.getBoardInfo()->windows;

        cv::Mat onlineToRef;
        // The board gives reference to online, while the registrator is built from online to
        // reference, hence the inversion.
        cv::invertAffineTransform(cv::Mat(board.refToOnline), onlineToRef);
        const AffineTestRegistrator truth(onlineToRef);
        windows.resize(learnWindows.size());
        result.windows.resize(learnWindows.size());
        for (size_t i = 0; i < learnWindows.size(); ++i) {
            OnlineWinInfo& w = windows[i];
            w.trans.id = static_cast<int>(i);
            w.trans.valid = true;
            // Alternates 1, 2, 1, 2 over the windows so that both outline colours occur in the
            // result view.
            w.trans.matchPass = 1 + static_cast<int>(i % 2);
            w.trans.setRefRect(learnWindows[i].rect, truth);
            w.refCels = learnWindows[i].cels;
            for (const LearnFeature& f : learnWindows[i].features) {
                FeatureItem item;
                item.info = &f;
                item.matched = true;
                item.work.match.center = f.refCenter;
                item.work.match.radius = f.size;
                // The identity affine leaves a feature exactly where it was learned.
                item.work.match.affine = cv::Matx23d(1, 0, 0, 0, 1, 0);
                w.featureItems.push_back(item);
            }
            // Copied only after setRefRect, so the result carries the finished placement.
            result.windows[i].window = w.trans;
        }
        // Runs last because addDefect indexes the windows and feature items filled above.
        for (const board::InjectedDefect& d : board.defects) addDefect(d);
    }

    void addDefect(const board::InjectedDefect& d) {
        OnlineWinInfo& w = windows.at(d.window);
        // Defect places are kept relative to the window's reference corner: a defect at (120, 80)
        // in a window starting at (100, 50) becomes (20, 30).
        const cv::Point2f local = cv::Point2f(d.ref) - w.trans.refRect.tl();
        // Items were pushed in feature order, so d.feature indexes both featureItems and the
        // learned features. The checked at() calls throw on a bad index before the unchecked
        // accesses below.
        FeatureWork& work = w.featureItems.at(d.feature).work;
        FeatureDefects f;
        f.type = learnWindows[d.window].features[d.feature].type;
        f.subtype = learnWindows[d.window].features[d.feature].subtype;
        // Codes 6 to 9 are entered as line defects and 11 to 14 as pad defects; any other code is
        // entered as a polygon defect.
        if (d.code >= 6 && d.code <= 9) {
            work.lineMeasure.defectPoints.push_back(local);
            f.lineDefects.push_back(defect<LineDefect>(d, local));
        } else if (d.code >= 11 && d.code <= 14) {
            work.match.mappedPoints.push_back(local);
            PadDefect p = defect<PadDefect>(d, local);
            // Codes 11 and 12 also get a contour, here made of the single defect point.
            if (d.code <= 12) p.contours = {p.points};
            f.padDefects.push_back(p);
        } else {
            // A 6 px span centred on the defect: (20, 30) gives (17, 30) to (23, 30).
            work.measurePoints.defectFirst.push_back(local - cv::Point2f(3, 0));
            work.measurePoints.defectLast.push_back(local + cv::Point2f(3, 0));
            f.polygonDefects.push_back(defect<PolygonDefect>(d, local));
        }
        result.windows[d.window].featureDefects.push_back(f);
    }

    template <class Defect>
    Defect defect(const board::InjectedDefect& d, cv::Point2f local) const {
        Defect out;
        out.type = d.code;
        // The mark centre is in online panel coordinates, unlike points, which stay local to the
        // window.
        out.markCenter = apply(board.refToOnline, cv::Point2f(d.ref));
        out.points = {local};
        return out;
    }
};

const BoardViews& boardViews() {
    // Built on the first call and then reused, so a test must copy whatever it wants to change.
    static const BoardViews views;
    return views;
}

// Needs an 8-bit, three-channel image and a point inside it; the channel order is blue, green,
// red.
cv::Vec3b bgr(const cv::Mat& img, cv::Point p) { return img.at<cv::Vec3b>(p); }

// Writes the image and checks that it reads back unchanged.
void writePng(const fs::path& file, const cv::Mat& image) {
    // A failed ASSERT returns from this helper only, so the calling test goes on with its next
    // file.
    ASSERT_FALSE(image.empty()) << file;
    ASSERT_TRUE(cv::imwrite(file.string(), image)) << file;
    const cv::Mat back = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    // Sizes are compared first because cv::norm throws on images of different size.
    ASSERT_EQ(back.size(), image.size()) << file;
    EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0) << file;
}

}  // namespace

TEST(VisualizationBoard, GeneratedBoardHasWindowsAndEveryDefectKind) {
    const BoardViews& v = boardViews();
    ASSERT_EQ(v.windows.size(), 4u);
    // Lines, pads and polygons each carry a defect.
    std::map<std::string, int> families;
    for (const board::InjectedDefect& d : v.board.defects)
        ++families[d.code <= 9 ? "line" : d.code <= 14 ? "pad" : "polygon"];
    EXPECT_EQ(families.size(), 3u);
}

// The result view marks every injected defect at its true online place and
// outlines every window where the true affine puts it.
TEST(VisualizationBoard, ResultViewMarksTheTrueDefectPlaces) {
    const BoardViews& v = boardViews();
    cv::Mat image = v.board.panel.clone();
    Visualization().showResult(v.result, image);
    for (const board::InjectedDefect& d : v.board.defects) {
        const cv::Point2f online = apply(v.board.refToOnline, cv::Point2f(d.ref));
        // Samples the mark 30 px to the right of its centre: a defect at (412.6, 300.2) is looked
        // up at (443, 300), which must be pure red.
        const cv::Point ring(cvRound(online.x) + 30, cvRound(online.y));
        EXPECT_EQ(bgr(image, ring), cv::Vec3b(0, 0, 255)) << d.kind;
    }
    for (const WindowResult& w : v.result.windows) {
        // The middle of the bottom side, where the marks leave it alone.
        const cv::Point2f mid = (w.window.corners[2] + w.window.corners[3]) / 2;
        // Green for windows matched in pass 1, cyan for the others.
        const cv::Vec3b want = w.window.matchPass == 1 ? cv::Vec3b(0, 255, 0) : cv::Vec3b(255, 255, 0);
        bool found = false;
        // Accepts the row above or below too, as rounding may put the outline one pixel off.
        for (int dy = -1; dy <= 1; ++dy) found = found || bgr(image, cv::Point(cvRound(mid.x), cvRound(mid.y) + dy)) == want;
        EXPECT_TRUE(found) << "window " << w.window.id;
    }
}

// The views of every window written as PNG files into a folder of the test's own.
TEST(VisualizationBoard, ViewsOfEveryWindowWriteToPngFiles) {
    const BoardViews& v = boardViews();
    const TempFolder dir("orvalis_views");
    Visualization vis;

    cv::Mat result = v.board.panel.clone();
    vis.showResult(v.result, result);
    writePng(dir / "result.png", result);

    cv::Mat refImage = v.refImage.clone();
    cv::Mat gray = v.board.panelGray.clone();
    for (size_t i = 0; i < v.windows.size(); ++i) {
        // The copy's items still point into the shared learnWindows.
        OnlineWinInfo w = v.windows[i];
        const std::string n = std::to_string(i);
        const cv::Mat online = vis.showOnlineWindow(w, gray, 2.f);
        const cv::Size want(static_cast<int>(std::ceil(w.trans.onlineRect.width + 2 * vis.margin)) * 2,
                            static_cast<int>(std::ceil(w.trans.onlineRect.height + 2 * vis.margin)) * 2);
        // The tolerance of 2 is one source pixel at zoom 2.
        EXPECT_LE(std::abs(online.cols - want.width), 2) << n;
        EXPECT_LE(std::abs(online.rows - want.height), 2) << n;
        writePng(dir / ("online-" + n + ".png"), online);
        writePng(dir / ("ref-" + n + ".png"), vis.showRefCels(refImage, w, 2.f));

        DrillWinInfo drill;
        drill.thirdCels = w.refCels;
        writePng(dir / ("drill-" + n + ".png"), vis.showDrillWindow(drill));
    }

    // The micro registration's overlay: the contours of one window against
    // themselves two pixels off, paired point by point.
    const OnlineWinInfo& w = v.windows[0];
    CELs<ClassPageThreadPool> shifted = w.refCels;
    std::vector<cv::Point2f> from, to;
    for (CEL& c : shifted)
        for (CELPoint& p : c.points) {
            // The old place is stored before the point moves, so from[i] and to[i] stay a pair:
            // (10, 10) goes with (12, 11).
            from.push_back(p.pos);
            p.pos += cv::Point2f(2, 1);
            to.push_back(p.pos);
        }
    writePng(dir / "micro-registration.png", vis.showMicroRegistration(w.refCels, shifted, from, to, 4.f));
    // The result and micro registration pictures plus three views for each of four windows: 14
    // files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2 + 3 * 4);
}
