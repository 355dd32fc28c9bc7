/*
 * Carries the windows in ctx.windows through contouring, registration, masking and defect
 * detection, then derives the etch size from what detection left in them. contourizeWindows
 * creates the Contourization that prepareWindows and measureEtchSize dereference, so it has to run
 * first. microRegister adjusts the placement, prepareWindows takes the contours again at that
 * placement, and detectDefects fills the featureItems that measureEtchSize samples. The code here
 * drops a window by clearing trans.valid rather than erasing it, so window indices stay usable as
 * indices into inspectResult.windows.
 */
#include "learning/flow/PCBLearningFlow.h"

#include "foundation/contour/CELsFilter.h"
#include "foundation/geometry/GeometryUtils.h"
#include "learning/access/PCBLearnOfflineDataAccessor.h"
#include "learning/calibration/Calibrator.h"
#include "learning/flow/EtchSizeEstimator.h"
#include "pipeline/detectors/CirclePadDetector.h"
#include "pipeline/detectors/LineDetector.h"
#include "pipeline/detectors/PolygonDetector.h"
#include "pipeline/microreg/WindowMatcher.h"
#include "pipeline/poa/POA.h"
#include "pipeline/windows/Contourization.h"
#include "platform/offlinedata/OfflineDataBlocks.h"
#include "platform/zfilelog/ZFilelog.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The window's online contours and their contour elements, positions only;
// false when the contours cannot be taken.
bool contourizeWindow(const Contourization& contourization, const LearnContext& ctx, const cv::Mat& critical,
                      OnlineWinInfo& w) {
    if (!contourization.contourize(w.trans, ctx.grayImage, ctx.binaryImage, ctx.thresholdMap, critical,
                                   w.onlineContours))
        return false;
    w.onlineContours.toCELs(w.trans, w.onlineCels);
    return true;
}

// The same, with the elements subdivided and their directions and lengths.
bool windowCels(const Contourization& contourization, const LearnContext& ctx, const cv::Mat& critical,
                OnlineWinInfo& w) {
    if (!contourizeWindow(contourization, ctx, critical, w)) return false;
    // Subdividing comes first, so directions and lengths are computed on the final points.
    for (CEL& c : w.onlineCels) {
        c.subdivide();
        c.calcDirections();
        c.calcLength();
    }
    return true;
}

// Runs body(i, window) on every valid window, in parallel. A window whose
// body throws is made invalid and handed to failed(i); the count is said
// once, after the loop.
template <class Body, class Failed>
void forEachValidWindow(std::vector<OnlineWinInfo>& windows, const char* step, Body&& body, Failed&& failed) {
    // A signed count allows a signed loop index, which OpenMP before 3.0 requires.
    const long n = static_cast<long>(windows.size());
    // Each thread counts in its own reduction copy and the copies are summed after the loop, so
    // the increment needs no lock. The body gets no such help: it may write only its own window
    // and whatever belongs to index i.
    int failures = 0;
#pragma omp parallel for schedule(static) reduction(+ : failures)
    for (long i = 0; i < n; ++i) {
        OnlineWinInfo& w = windows[i];
        // Windows that were already invalid are skipped silently: they are neither counted nor
        // handed to failed.
        if (!w.trans.valid) continue;
        // An exception must not leave an OpenMP parallel region, as that would end the process, so
        // it is caught inside the iteration. failed(i) runs outside this try and therefore must
        // not throw itself.
        try {
            body(i, w);
        } catch (...) {
            w.trans.valid = false;
            failed(i);
            ++failures;
        }
    }
    if (failures > 0) std::printf("%s: %d window(s) failed and were dropped\n", step, failures);
}

// For steps that store nothing per window outside the window itself, so a dropped one needs no
// clean-up.
void noFollowUp(long) {}

}  // namespace

bool PCBLearningFlow::contourizeWindows() {
    return guarded(ScheduleFailed, "contourization", [&] {
        // Kept in modules because prepareWindows and measureEtchSize use the same object again.
        modules.contourization = std::make_shared<Contourization>(ctx.params.contourizationParams);
        const Contourization& contourization = *modules.contourization;
        forEachValidWindow(
            ctx.windows, "contourization",
            [&](long, OnlineWinInfo& w) {
                // Built inside the body, so threads do not share an accessor object.
                PCBLearnOfflineDataAccessor accessor(ref);
                // Contours that cannot be taken drop the window without an exception, so it does
                // not appear in the printed failure count.
                if (!windowCels(contourization, ctx, accessor.getCriticalImage()->image, w)) w.trans.valid = false;
            },
            noFollowUp);
        ZFilelog::put(stage->tag, "learn stage two contourization OK");
        return true;
    });
}

bool PCBLearningFlow::microRegister() {
    return guarded(ScheduleFailed, "micro registration", [&] {
        modules.windowMatcher = std::make_shared<WindowMatcher>();
        modules.windowMatcher->match(ctx.windows, *modules.mapper);
        const cv::Rect image(cv::Point(), ctx.grayImage.size());
        // The check follows matching because it has to judge the rectangle that matching leaves
        // behind.
        for (OnlineWinInfo& w : ctx.windows) {
            if (!w.trans.valid) continue;
            const cv::Rect2f& r = w.trans.onlineRect;
            const cv::Point tl(cvRound(r.x), cvRound(r.y));
            const cv::Point br(cvRound(r.x + r.width), cvRound(r.y + r.height));
            // Rect::contains excludes the right and bottom edge, so the rounded far corner must be
            // a real pixel. In an image 1000 wide, a right edge at 999.4 rounds to 999 and passes,
            // while 999.6 rounds to 1000 and drops the window.
            if (!image.contains(tl) || !image.contains(br)) w.trans.valid = false;
        }
        ZFilelog::put(stage->tag, "learn stage two microRegistrator OK");
        return true;
    });
}

// Takes contours a second time, now with the transform microRegister left, and then filters them
// by the border mask of the window's region.
bool PCBLearningFlow::prepareWindows() {
    return guarded(ScheduleFailed, "window preparation", [&] {
        modules.celsFilter = std::make_shared<CELsFilter>();
        const Contourization& contourization = *modules.contourization;
        forEachValidWindow(
            ctx.windows, "window preparation",
            [&](long, OnlineWinInfo& w) {
                PCBLearnOfflineDataAccessor accessor(ref);
                const std::vector<BorderMask>& masks = accessor.getBoardInfo()->borderMasks;
                // The index is tested before masks is read with it, and the contours come last, so
                // no contouring is spent on a window that has no usable mask.
                const int region = w.trans.regionIndex;
                // A window naming no border mask, or one without pixels, has
                // nothing to be inspected against.
                if (region < 0 || region >= static_cast<int>(masks.size()) || masks[region].mask.empty() ||
                    !windowCels(contourization, ctx, accessor.getCriticalImage()->image, w)) {
                    w.trans.valid = false;
                    return;
                }
                const BorderMask& e = masks[region];
                // Added to a window-local point, this gives the pixel in the mask. With the window
                // at (130, 80) and the mask origin at (100, 50) the offset is (30, 30), so local
                // point (5, 5) lies at mask pixel (35, 35).
                const cv::Point2f offset = w.trans.refRect.tl() - cv::Point2f(e.origin);
                w.onlineCels = CELsFilter::filter(w.onlineCels, e.mask, offset);
            },
            noFollowUp);
        ZFilelog::put(stage->tag, "learn stage two prepare windows OK");
        return true;
    });
}

bool PCBLearningFlow::detectDefects() {
    return guarded(ScheduleFailed, "detection", [&] {
        modules.detectors.push_back(std::make_shared<LineDetector>(DetectorSwitch(), LineDetector::Params()));
        modules.detectors.push_back(
            std::make_shared<CirclePadDetector>(DetectorSwitch(), CirclePadDetector::Params()));
        DetectorSwitch polygonSwitch;
        polygonSwitch.offset = 5.0f;
        modules.detectors.push_back(std::make_shared<PolygonDetector>(polygonSwitch, PolygonDetector::Params()));
        modules.poa = std::make_shared<POA>(ctx.params.poaParams);
        const POA& poa = *modules.poa;
        const std::vector<std::shared_ptr<FeatureDetectorBase>>& detectors = modules.detectors;
        // Every window's result carries its transform, valid or not.
        inspectResult.windows.resize(ctx.windows.size());
        // The results are sized and the transforms copied before the parallel loop: each iteration
        // then writes only its own element and nothing reallocates. The copy does not follow later
        // changes to ctx.windows, which is why the failure handler below has to clear its valid
        // flag separately.
        for (size_t i = 0; i < ctx.windows.size(); ++i) inspectResult.windows[i].window = ctx.windows[i].trans;
        forEachValidWindow(
            ctx.windows, "detection",
            [&](long i, OnlineWinInfo& w) {
                PCBLearnOfflineDataAccessor accessor(ref);
                const std::vector<LearnWindow>& learn = accessor.getBoardInfo()->windows;
                // The order is fixed: the control point maps feed the feature items, and the
                // feature items feed the detectors.
                poa.matchControlPoints(w.refCels, w.onlineCels, w.ctrlMaps);
                // trans.id is the index of the learn window on the board, not the position i. An
                // id out of range makes at() throw, which drops this window alone.
                poa.buildFeatureItems(learn.at(w.trans.id).features, w.refCels, w.onlineCels, w.ctrlMaps,
                                      w.featureItems);
                for (const std::shared_ptr<FeatureDetectorBase>& d : detectors)
                    d->detectFeatures(w.featureItems, inspectResult.windows[i].featureDefects, 1);
            },
            [&](long i) {
                // A throw may come after an earlier detector has already stored defects, so the
                // partial list is cleared along with the copied valid flag.
                WindowResult& result = inspectResult.windows[i];
                result.window.valid = false;
                result.featureDefects.clear();
            });
        ZFilelog::put(stage->tag, "learn stage two windows detect OK");
        return true;
    });
}

namespace {

// The clearance etch of one polygon: how much the one closed, positively
// oriented online contour around it exceeds it, per unit of perimeter.
bool clearanceEtch(const std::vector<cv::Point2f>& polygon, const Contourization& contourization,
                   const LearnContext& ctx, const cv::Mat& critical, const RegistrationMapper& mapper,
                   const cv::Rect2f& wholeRect, float& etch) {
    const cv::Rect2f box = boundingRect2f(polygon);
    // The margin of 10 on each side leaves room for an online contour larger than the polygon to
    // close inside the window. A 40 x 30 box at (100, 200) becomes 60 x 50 at (90, 190).
    const cv::Rect2f refRect(box.x - 10.f, box.y - 10.f, box.width + 20.f, box.height + 20.f);
    OnlineWinInfo win;
    win.trans.setRefRect(refRect, mapper);
    if (!isRectInside(win.trans.onlineRect, wholeRect)) return false;
    if (!contourizeWindow(contourization, ctx, critical, win)) return false;
    const auto positions = [](const CEL& c) {
        std::vector<cv::Point2f> pts;
        for (const CELPoint& p : c.points) pts.push_back(p.pos);
        return pts;
    };
    // Exactly one candidate must remain. Open elements are skipped, and so are closed ones whose
    // signed area is zero or negative, meaning they run the other way round. With none or several
    // left, the polygon gives no sample and etch stays untouched.
    int index = -1;
    int count = 0;
    for (size_t k = 0; k < win.onlineCels.size(); ++k) {
        const CEL& c = win.onlineCels[k];
        if (!c.isClosed()) continue;
        if (cv::contourArea(positions(c), true) > 0.0) {
            index = static_cast<int>(k);
            ++count;
        }
    }
    if (count != 1) return false;
    CEL online = win.onlineCels[index];
    // The polygon keeps its reference coordinates while the online contour is window-local. That
    // does no harm, since only area and perimeter are compared and neither depends on position.
    CEL refCel;
    for (const cv::Point2f& p : polygon) refCel.points.push_back(CELPoint(p));
    // Both contours pass through the same steps, so the area difference does not come from
    // smoothing just one of them.
    for (CEL* c : {&refCel, &online}) {
        c->normalize();
        c->calcDirections();
        c->smooth();
        c->normalize();
    }
    auto areaAndLength = [&positions](const CEL& c, double& area, double& length) {
        const std::vector<cv::Point2f> pts = positions(c);
        area = std::fabs(cv::contourArea(pts));
        length = cv::arcLength(pts, true);
    };
    double a0 = 0, l0 = 0, a1 = 0, l1 = 0;
    areaAndLength(online, a1, l1);
    areaAndLength(refCel, a0, l0);
    // Area difference over mean perimeter, which is about the growth per side and positive when
    // the online shape is larger. A 100 x 100 square seen as 102 x 102 gives (10404 - 10000) * 2 /
    // (408 + 400) = 1.
    etch = static_cast<float>((a1 - a0) * 2.0 / (l1 + l0));
    return true;
}

}  // namespace

bool PCBLearningFlow::measureEtchSize() {
    return guarded(ScheduleFailed, "etch size", [&] {
        EtchSizeEstimator::Samples samples;
        for (const OnlineWinInfo& w : ctx.windows) {
            if (!w.trans.valid) continue;
            for (const FeatureItem& item : w.featureItems) EtchSizeEstimator::collect(item, samples);
        }
        // Line and diagonal medians are halved while the circle median is used as it is: a median
        // line sample of 3 enters the choice as 1.5.
        const float line = EtchSizeEstimator::median(samples.lines) / 2.f;
        const float diagonal = EtchSizeEstimator::median(samples.diagonals) / 2.f;
        const float circle = EtchSizeEstimator::median(samples.circles);

        PCBLearnOfflineDataAccessor accessor(ref);
        const BoardBlock& board = *accessor.getBoardInfo();
        float clearance = 0.f;
        bool haveClearance = false;
        // Clearances are contoured only when both the line and the diagonal value are exactly 0;
        // one non-zero value is enough to skip this work.
        if (line == 0.f && diagonal == 0.f) {
            const cv::Mat& critical = accessor.getCriticalImage()->image;
            // Keeps clearance windows 50 pixels away from every image edge: a 2000 x 1000 image
            // leaves 1900 x 900 starting at (50, 50).
            const cv::Rect2f whole(50.f, 50.f, ctx.grayImage.cols - 100.f, ctx.grayImage.rows - 100.f);
            std::vector<float> etchs;
            for (const std::vector<cv::Point2f>& polygon : board.clearances) {
                float e = 0.f;
                if (clearanceEtch(polygon, *modules.contourization, ctx, critical, *modules.mapper, whole, e))
                    etchs.push_back(e);
            }
            // The flag keeps a missing clearance apart from a measured value of 0: choose gets a
            // null pointer in the first case and a pointer to 0 in the second.
            haveClearance = EtchSizeEstimator::median(etchs, clearance);
        }
        const EtchSizeEstimator::Choice choice =
            EtchSizeEstimator::choose(line, diagonal, haveClearance ? &clearance : nullptr, circle);
        if (choice.found) ZFilelog::put(stage->tag, choice.name);
        // The result is built and logged even when no choice was found; its found flag is logged
        // as 0 or 1 ahead of the size.
        stageTwoResult.etch = EtchSizeEstimator::result(choice, board.pixelValue, modules.calibrator->getPixelSize().y);
        ZFilelog::put(stage->tag, std::to_string(stageTwoResult.etch.found ? 1 : 0));
        ZFilelog::put(stage->tag, std::to_string(stageTwoResult.etch.etchSize));
        return true;
    });
}
