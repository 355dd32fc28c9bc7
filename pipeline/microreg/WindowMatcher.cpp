/*
 * Runs two rounds of measuring, selecting and correcting windows against their reference contours.
 * In each round the selected windows give their centres to the mapper before the remaining ones
 * are re-derived from it, so these benefit from the new targets. The matched flags carry the
 * selection from step to step and from the first round to the second. Per-window work runs in
 * parallel on separate elements; selection, the mapper update and failure reports stay serial.
 */
#include "pipeline/microreg/WindowMatcher.h"

#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace {

cv::Matx23d translation(const cv::Point2f& d) { return cv::Matx23d(1, 0, d.x, 0, 1, d.y); }

// Hands one fixed local transform to WindowTransInfo::calcTransforms.
class FixedTransform : public RegistratorBase {
public:
    explicit FixedTransform(const cv::Mat& m) : m_(m) {}
    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    // The points are ignored and the same matrix is returned for both directions. An override
    // hides base overloads of the same name, which the using declarations keep reachable.
    cv::Mat mapOnlineToRef(cv::Point2f, cv::Point2f&) const override { return m_; }
    cv::Mat mapRefToOnline(cv::Point2f, cv::Point2f&) const override { return m_; }

private:
    cv::Mat m_;
};

// Tells contours that extend both ways from a single straight run, which cannot fix a position
// along itself. Contours filling 40 by 200 in a window 256 wide give 0.156, above kMinExtentRatio;
// a straight line gives about 0. No points or no width also gives 0, so the window is not
// selected.
float extentRatio(const OnlineWinInfo& w) {
    std::vector<cv::Point2f> positions;
    for (const CEL& c : w.refCels) {
        for (const CELPoint& p : c.points) positions.push_back(p.pos);
    }
    if (positions.empty() || w.trans.refRect.width <= 0.f) return 0.f;
    const cv::RotatedRect rr = cv::minAreaRect(positions);
    return std::min(rr.size.width, rr.size.height) / w.trans.refRect.width;
}

bool usable(const OnlineWinInfo& w, const std::vector<int>& matched, size_t i) {
    return w.trans.valid && matched[i] != 1;
}

}  // namespace

void WindowMatcher::match(std::vector<OnlineWinInfo>& windows, RegistrationMapper& mapper) {
    // Replaces any parameters set on matcher before the call.
    matcher.params = MicroRegistrationMatcher::Params();
    matched.resize(windows.size(), 0);
    // The contours are rebuilt at the end of this pass because the next one measures them again.
    // After the second pass no step here reads them.
    runPass(windows, mapper, kPassOneScore, 1, true);
    runPass(windows, mapper, kPassTwoScore, 2, false);
}

void WindowMatcher::runPass(std::vector<OnlineWinInfo>& windows, RegistrationMapper& mapper, float minScore,
                            int pass, bool rebuildAfterAffine) {
    std::vector<OffsetMatchResult> results;
    std::vector<size_t> selectedIds;
    matchOffsets(windows, results);
    selectMatches(windows, results, minScore, selectedIds);
    // Must come before the targets are made: it takes diverged windows out of the selection and
    // clears their flags, so the update at the end of this pass can pick them up.
    refineAffines(windows, selectedIds, false);
    std::vector<PairedTarget> targets = getPairedTargets(windows, selectedIds, pass);
    eraseNearTargets(targets, mapper.getTargets(), kMinTargetDist);
    // The mapper refuses to be left without pairs; nothing to add is no change.
    if (!targets.empty()) mapper.addTargets(targets);
    updateWindowTransforms(windows, mapper, rebuildAfterAffine);
}

void WindowMatcher::matchOffsets(std::vector<OnlineWinInfo>& windows, std::vector<OffsetMatchResult>& results) {
    results.clear();
    results.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        if (!usable(windows[i], matched, i)) continue;
        OffsetMatchResult r;
        r.index = i;
        results.push_back(r);
    }
    const int n = static_cast<int>(results.size());
    // One char per window lets threads write neighbouring flags without a race, which
    // std::vector<bool> would not allow.
    std::vector<char> failed(results.size(), 0);
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        OffsetMatchResult& r = results[k];
        // An exception must not leave an OpenMP loop body, as that would end the program. It is
        // recorded here and handled serially afterwards.
        try {
            measureWindow(windows[r.index], r);
        } catch (...) {
            // A partly written result is reset to score 0, which is below both pass thresholds.
            r = OffsetMatchResult{r.index, {0.f, 0.f}, 0.f, 0.f};
            failed[k] = 1;
        }
    }
    std::vector<size_t> positions;
    for (const OffsetMatchResult& r : results) positions.push_back(r.index);
    reportFailures(windows, positions, failed, "matchOffsets");
}

void WindowMatcher::selectMatches(std::vector<OnlineWinInfo>& windows, const std::vector<OffsetMatchResult>& results,
                                  float minScore, std::vector<size_t>& selectedIds) {
    selectedIds.clear();
    selectedIds.reserve(results.size());
    for (const OffsetMatchResult& r : results) {
        // Written as a negation so that a NaN score or ratio is refused too.
        if (!(r.score > minScore && r.extentRatio > kMinExtentRatio)) continue;
        OnlineWinInfo& w = windows[r.index];
        if (!applyIfSound(w.trans, translation(r.offset))) continue;
        // The contours follow the shift without a rebuild.
        for (CEL& c : w.onlineCels) {
            // A pure shift leaves directions and lengths unchanged, so moving the points is enough
            // for the affine fit that follows.
            for (CELPoint& p : c.points) p.pos += r.offset;
        }
        selectedIds.push_back(r.index);
        matched[r.index] = 1;
    }
}

void WindowMatcher::refineAffines(std::vector<OnlineWinInfo>& windows, std::vector<size_t>& selectedIds,
                                  bool rebuild) {
    const int n = static_cast<int>(selectedIds.size());
    std::vector<char> failed(selectedIds.size(), 0), rejected(selectedIds.size(), 0);
#pragma omp parallel for schedule(static)
    // Threads write to windows in place, so selectedIds must not contain a window twice.
    // selectMatches ensures this, as each result has its own index.
    for (int k = 0; k < n; ++k) {
        OnlineWinInfo& w = windows[selectedIds[k]];
        if (!w.trans.valid) continue;
        try {
            if (!refineWindow(w, rebuild)) rejected[k] = 1;
        } catch (...) {
            failed[k] = 1;
        }
    }
    reportFailures(windows, selectedIds, failed, "refineAffines");
    // A window whose fit diverged is no target: it is re-derived from the mapper instead.
    std::vector<size_t> kept;
    kept.reserve(selectedIds.size());
    for (size_t k = 0; k < selectedIds.size(); ++k) {
        if (rejected[k] || failed[k]) {
            // A rejected window becomes usable again and is re-derived in the same pass. A failed
            // one has just been marked invalid, so it is skipped from here on.
            matched[selectedIds[k]] = 0;
        } else {
            kept.push_back(selectedIds[k]);
        }
    }
    selectedIds.swap(kept);
}

std::vector<PairedTarget> WindowMatcher::getPairedTargets(std::vector<OnlineWinInfo>& windows,
                                                          const std::vector<size_t>& selectedIds, int pass) const {
    std::vector<PairedTarget> targets;
    targets.reserve(selectedIds.size());
    for (size_t id : selectedIds) {
        WindowTransInfo& t = windows[id].trans;
        t.matchPass = pass;
        // The pair consists of the rectangle centres under the corrected transform, not of contour
        // points. The base sets these indices apart: window 7 becomes 100007.
        targets.emplace_back(static_cast<int>(id) + kTargetIndexBase, (t.onlineRect.tl() + t.onlineRect.br()) / 2,
                             (t.refRect.tl() + t.refRect.br()) / 2);
    }
    return targets;
}

void WindowMatcher::eraseNearTargets(std::vector<PairedTarget>& targets, const std::vector<PairedTarget>& existing,
                                     float minDist) {
    std::vector<PairedTarget> kept;
    kept.reserve(targets.size());
    for (const PairedTarget& t : targets) {
        bool near = false;
        for (const PairedTarget& e : existing) {
            // Only existing targets are compared, so two new ones may lie close together, and a
            // distance of exactly minDist is kept. The window of a dropped target stays matched
            // and keeps its own correction.
            if (cv::norm(e.refPt - t.refPt) < minDist) {
                near = true;
                break;
            }
        }
        if (!near) kept.push_back(t);
    }
    targets.swap(kept);
}

void WindowMatcher::updateWindowTransforms(std::vector<OnlineWinInfo>& windows, const RegistrationMapper& mapper,
                                           bool rebuildAfterAffine) {
    const float savedMaxDist = matcher.params.maxDist;
    // The matcher is shared by all threads, so its search distance is changed before the parallel
    // loop and restored after it, not inside an iteration.
    matcher.params.maxDist = kUpdateMaxDist;
    const int n = static_cast<int>(windows.size());
    std::vector<char> failed(windows.size(), 0);
#pragma omp parallel for schedule(static)
    for (int e = 0; e < n; ++e) {
        if (!usable(windows[e], matched, e)) continue;
        try {
            updateWindow(windows[e], mapper, rebuildAfterAffine);
        } catch (...) {
            failed[e] = 1;
        }
    }
    matcher.params.maxDist = savedMaxDist;
    std::vector<size_t> positions(windows.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    reportFailures(windows, positions, failed, "updateWindowTransforms");
}

void WindowMatcher::measureWindow(const OnlineWinInfo& w, OffsetMatchResult& r) const {
    cv::Point2f offset(0.f, 0.f);
    r.score = matcher.estimateOffset(w.onlineCels, w.refCels, offset, false);
    r.offset = offset;
    r.extentRatio = extentRatio(w);
}

bool WindowMatcher::refineWindow(OnlineWinInfo& w, bool rebuild) const {
    // The fit is measured on the current onlineCels, which are out of date once it is applied.
    // runPass asks for no rebuild, since selected windows are not measured again.
    if (!applyIfSound(w.trans, matcher.estimateAffine(w.onlineCels, w.refCels, kAffineMinSide, false))) return false;
    if (rebuild) rebuildOnlineCels(w);
    return true;
}

void WindowMatcher::updateWindow(OnlineWinInfo& w, const RegistrationMapper& mapper, bool rebuildAfterAffine) const {
    const cv::Point2f refLoc = (w.trans.refRect.tl() + w.trans.refRect.br()) / 2;
    cv::Point2f onlineLoc;
    std::vector<PairedTarget> used;
    const cv::Mat regM = mapper.mapRefToOnline(refLoc, onlineLoc, used);
    // From here the window's earlier transform is replaced, so every later step starts from the
    // mapper's estimate at the window centre.
    w.trans.calcTransforms(FixedTransform(regM));
    // The pairs the mapper built this transform from: target indices need
    // not be unique across the mapper's targets.
    if (used.size() == 3) {
        for (int i = 0; i < 3; ++i) w.trans.targetRefPoints[i] = used[i].refPt;
    }
    // estimateOffset reads onlineCels, which still reflect the previous transform until this call.
    rebuildOnlineCels(w);
    cv::Point2f offset(0.f, 0.f);
    // The score is ignored on purpose: these windows take whatever shift is found, limited only by
    // the soundness check. If the shift is refused, the affine fit is still tried.
    matcher.estimateOffset(w.onlineCels, w.refCels, offset, false);
    applyIfSound(w.trans, translation(offset));
    // The affine fit has to see the shifted contours; otherwise it would measure the same
    // translation again and apply it twice.
    rebuildOnlineCels(w);
    applyIfSound(w.trans, matcher.estimateAffine(w.onlineCels, w.refCels, kAffineMinSide, false));
    if (rebuildAfterAffine) rebuildOnlineCels(w);
}

void WindowMatcher::rebuildOnlineCels(OnlineWinInfo& window) {
    window.onlineContours.toCELs(window.trans, window.onlineCels);
    for (CEL& c : window.onlineCels.cels) {
        // Directions and length are computed after normalize so that they describe the points it
        // leaves.
        c.normalize();
        c.calcDirections();
        c.calcLength();
    }
}

bool WindowMatcher::isSoundCorrection(const cv::Matx23d& g, const cv::Rect2f& refRect) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(g.val[i])) return false;
    }
    const double w = refRect.width, h = refRect.height;
    // The corners start at the origin because the correction acts in window coordinates. An affine
    // map's displacement is largest at a corner, so these four bound the whole window.
    const cv::Point2d corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const cv::Point2d& c : corners) {
        const double dx = g(0, 0) * c.x + g(0, 1) * c.y + g(0, 2) - c.x;
        const double dy = g(1, 0) * c.x + g(1, 1) * c.y + g(1, 2) - c.y;
        // Scaling a 256 by 256 window by 1.1 moves the far corner by 25.6 each way, 36.2 in all,
        // and is refused. The negated form also refuses NaN.
        if (!(std::hypot(dx, dy) <= kMaxCorrection)) return false;
    }
    return true;
}

bool WindowMatcher::applyIfSound(WindowTransInfo& trans, const cv::Matx23d& correction) {
    if (!isSoundCorrection(correction, trans.refRect)) return false;
    trans.applyCorrection(AffineTransformer(correction));
    return true;
}

void WindowMatcher::reportFailures(std::vector<OnlineWinInfo>& windows, const std::vector<size_t>& positions,
                                   const std::vector<char>& failed, const char* step) {
    int count = 0;
    for (size_t k = 0; k < failed.size(); ++k) {
        if (!failed[k]) continue;
        // positions translates the loop slot into a window index, so both lists must follow the
        // same order. Clearing valid makes usable skip the window in all later steps.
        windows[positions[k]].trans.valid = false;
        ++count;
    }
    if (count > 0) std::printf("error: %s failed on %d windows, marked invalid\n", step, count);
}
