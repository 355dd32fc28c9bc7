/*
 * Finds reference targets in an online image in cycles that feed each other through the
 * registrator. match wraps the targets in records and matchOnce runs the cycles: select windows,
 * match them in parallel, judge the scores, then hand all matched pairs to the registrator for the
 * next selection. Status and attempts live in the records and carry over between cycles. After the
 * last cycle, matches far from a common affine fit are discarded, the registrator is refreshed and
 * the code is judged from what remains. A run with too few matches can be repeated once from a
 * corrected anchor.
 */
#include "learning/align/AlignMatcher.h"

#include "foundation/geometry/AffineTransformer.h"
#include "foundation/base/ZAssert.h"
#include "ZPCBAlgorithm/Registration/ConsensusAffine.h"
#include "learning/align/TargetMatch.h"
#include "learning/align/TargetMatchSupport.h"
#include "platform/zfilelog/ZFilelog.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>
#include <set>
#include <string>

namespace {

// Only the first cycle is cut, as it runs on the coarse anchor prediction; later cycles match
// everything selected.
constexpr size_t kFirstCycleLimit = 8;
constexpr float kAnchorScore = 0.7f;

// One record per target: type 1, then type 0, then type 2, each in list order.
std::vector<TargetRef> buildRefs(const AlignTargetSet& targets) {
    std::vector<TargetRef> refs;
    refs.reserve(targets.type1Targets.size() + targets.type0Targets.size() + targets.type2Targets.size());
    // The records keep pointers into targets, so the set must outlive them.
    for (const AlignTarget& t : targets.type1Targets) refs.emplace_back(&t, 1);
    for (const AlignTarget& t : targets.type0Targets) refs.emplace_back(&t, 0);
    for (const AlignTarget& t : targets.type2Targets) refs.emplace_back(&t, 2);
    return refs;
}

int countMatched(const std::vector<TargetRef>& refs) {
    int n = 0;
    for (const TargetRef& r : refs) n += r.status == TargetMatched;
    return n;
}

// Call it only inside a catch block, where current_exception has something to return. The critical
// section is named because matchSelected also calls this from within an unnamed one; if both were
// unnamed, the thread would wait for itself.
void keepFirstFailure(std::exception_ptr& failure) {
#pragma omp critical(alignMatcherFailure)
    if (!failure) failure = std::current_exception();
}

// Reads only the size of r and takes its corner as (0, 0). The upper bounds are exclusive: with
// width 1000, x = 999 is inside and x = 1000 is not.
bool insideRect(cv::Point p, const cv::Rect& r) { return p.x >= 0 && p.x < r.width && p.y >= 0 && p.y < r.height; }

// Reference and online locations of the matched targets, in order.
void matchedPairs(const std::vector<TargetRef>& refs, std::vector<cv::Point2f>& refPoints,
                  std::vector<cv::Point2f>& onlinePoints) {
    refPoints.clear();
    onlinePoints.clear();
    for (const TargetRef& r : refs) {
        if (r.status != TargetMatched) continue;
        refPoints.emplace_back(r.expected);
        onlinePoints.emplace_back(r.expected + r.offset);
    }
}

}  // namespace

AlignMatcher::AlignMatcher(const Params& p) : params(p) {
    // Scale is a divisor in the debug drawing and in the score map factor, so zero must not get
    // through.
    Z_Assert(params.scale >= 1);
    for (int level : params.pyramid) Z_Assert(level >= 1);
}

AlignMatcher::~AlignMatcher() = default;

AlignMatcher::Result AlignMatcher::match(const AlignTargetSet& targets, const cv::Mat& image,
                                         OffsetRegistrator* registrator, Debug& debug) const {
    Result result;
    std::vector<TargetRef> target_ptrs = buildRefs(targets);
    if (target_ptrs.empty()) {
        result.code = NoTargets;
        return result;
    }
    // Checked after the empty case, so a null registrator is accepted when there are no targets.
    Z_Assert(registrator != nullptr);
    if (!registrator->usable()) {
        // Without pixel sizes no window can be placed, so nothing can match.
        ZFilelog::put("match", "error: offset registrator has no usable pixel size");
        result.code = TooFewMatched;
        return result;
    }
    // Copied before matchOnce loads matched pairs into the registrator; reanchor starts again from
    // this state.
    const OffsetRegistrator::Params offset_regisitrator_params = registrator->getParams();
    result = matchOnce(target_ptrs, image, registrator, debug);
    // Of the codes matchOnce returns, only TooFewMatched is below 1. OutOfView is 2 and goes back
    // to the caller without a second try.
    if (result.code < 1 && params.anchorTarget != nullptr) {
        return reanchor(targets, image, registrator, offset_regisitrator_params, result, debug);
    }
    return result;
}

// Finds the anchor's corner target around its predicted place, moves the
// anchor there and matches everything again.
AlignMatcher::Result AlignMatcher::reanchor(const AlignTargetSet& targets, const cv::Mat& image,
                                            OffsetRegistrator* registrator, OffsetRegistrator::Params block,
                                            const Result& failed, Debug& debug) const {
    const CornerTarget& anchor = *params.anchorTarget;
    registrator->setParams(block);
    cv::Point2f search_center, error_size;
    registrator->mapRefToOnline(cv::Point2f(anchor.loc), search_center, error_size);
    const int w = anchor.image.cols, h = anchor.image.rows;
    // The window is the template grown by the error on each side. With centre x 500, error 20 and
    // template width 64 it starts at 500 - 20 - 32 = 448 and is 2 * 20 + 64 = 104 wide, so the
    // template can slide by 40 pixels. The intersection then cuts it to the image and may leave
    // nothing.
    const cv::Rect search_rect =
        cv::Rect(roundAway(search_center.x - error_size.x - w / 2), roundAway(search_center.y - error_size.y - h / 2),
                 roundAway(2 * error_size.x + w), roundAway(2 * error_size.y + h)) &
        cv::Rect(0, 0, image.cols, image.rows);
    if (search_rect.width <= 0 || search_rect.height <= 0) return failed;

    cv::Point2f online(0.f, 0.f);
    const float score = matchCornerTarget(anchor, image(search_rect), online, false, false);
    // The location found is relative to the window, so the window's corner is added to get image
    // coordinates.
    online += cv::Point2f(search_rect.tl());
    // Negated so that a NaN score counts as a failure too; a score equal to kAnchorScore also
    // fails.
    if (!(score > kAnchorScore)) return failed;

    const cv::Point2f offset = online - cv::Point2f(anchor.loc);
    // Only the online side of the anchor moves. If the target with reference place (300, 200) was
    // found at (312, 195), the online point becomes the ref point plus (12, -5).
    block.anchor.online = block.anchor.ref + offset;
    registrator->setParams(block);
    // New records, because the failed run left its statuses and attempts in the old ones.
    std::vector<TargetRef> target_ptrs = buildRefs(targets);
    return matchOnce(target_ptrs, image, registrator, debug);
}

AlignMatcher::Result AlignMatcher::matchOnce(std::vector<TargetRef>& refs, const cv::Mat& image,
                                             OffsetRegistrator* registrator, Debug& debug) const {
    // In full-size coordinates: an image of 1000 columns at scale 2 gives a width of 2000.
    const cv::Rect image_rect(0, 0, image.cols * params.scale, image.rows * params.scale);
    if (debug.enabled) {
        debug.image = image * 0.3;
        debug.scoreImage = cv::Mat::zeros(image.size(), CV_32F);
    }

    std::set<int> selected_ever, matched_ever;
    int lastMatched = 0;
    // The first cycle never ends the loop, so a weak start gets a second cycle. For example, 6
    // matches in cycle one set lastMatched to 6, 15 more in cycle two give 21 > 6 and go on, and a
    // third cycle without a new match leaves 21 <= 21 and stops, even if some targets are still
    // pending.
    for (bool first = true;; first = false) {
        std::vector<int> selected_indexs = selectTargets(refs, registrator, image_rect);
        if (first && selected_indexs.size() > kFirstCycleLimit) selected_indexs.resize(kFirstCycleLimit);
        selected_ever.insert(selected_indexs.begin(), selected_indexs.end());

        matchSelected(selected_indexs, refs, image, debug);

        int decided = 0;
        for (int index : selected_indexs) {
            decided += refs[index].status != TargetPending;
            if (refs[index].status == TargetMatched) matched_ever.insert(index);
        }
        updateRegistrator(refs, registrator);
        if (!first && decided == 0) break;
        // Every further cycle must add matched targets, so the cycles end.
        const int matched = countMatched(refs);
        if (!first && matched <= lastMatched) break;
        lastMatched = matched;
    }
    // The sets count a target once however often it was retried. Matches discarded below are still
    // in the logged number.
    ZFilelog::put("matchOnce", "Selected: " + std::to_string(selected_ever.size()) +
                                   " Matched: " + std::to_string(matched_ever.size()));

    // Discarding must come before the refresh, or rejected pairs would stay in the registrator
    // that judgeAll maps with.
    discardTargets(refs);
    updateRegistrator(refs, registrator);
    for (const TargetRef& r : refs) {
        if (r.visibility >= 1) debug.scores.push_back(static_cast<float>(r.score));
    }
    if (debug.enabled) drawMatched(refs, debug);
    return judgeAll(refs, registrator, image_rect);
}

// One parallel pass over the selected targets. Each iteration writes only
// its own record; an exception is carried out of the loop and raised after it.
void AlignMatcher::matchSelected(const std::vector<int>& selected, std::vector<TargetRef>& refs,
                                 const cv::Mat& image, Debug& debug) const {
    std::exception_ptr failure;
    const int n = static_cast<int>(selected.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        try {
            // The indices in selected must be distinct, since the records are written without a
            // lock.
            TargetRef& target = refs[selected[i]];
            cv::Mat match_score_mat;
            matchTarget(image, target, match_score_mat);
            judgeTarget(target);
            if (debug.enabled && !match_score_mat.empty()) {
#pragma omp critical
                {
                    // Nothing may leave a critical section by an exception.
                    try {
                        addScoreMap(target, match_score_mat, debug);
                    } catch (...) {
                        keepFirstFailure(failure);
                    }
                }
            }
        } catch (...) {
            keepFirstFailure(failure);
        }
    }
    // Only the first failure kept is raised and later ones are dropped. Records of finished
    // iterations keep their results.
    if (failure) std::rethrow_exception(failure);
}

// Adds a target's score map into the debug score image, each score at the
// template centre it belongs to. Runs inside the critical section.
void AlignMatcher::addScoreMap(const TargetRef& ref, const cv::Mat& scoreMap, Debug& debug) const {
    // A pyramid target's map belongs to the first level.
    const int factor = pyramidType(ref.type) && !params.pyramid.empty() ? params.pyramid[0] / params.scale : 1;
    // With pyramid {4, 1} the factor is 4 at scale 1 and 2 at scale 2, which brings the coarse map
    // to the resolution of the debug image.
    cv::Mat map = scoreMap;
    if (factor != 1 && !resizeBy(scoreMap, map, factor)) return;
    const cv::Mat templ = getTargetImg(ref);
    // A score belongs to the template's top-left position, so half the template is added: at scale
    // 1, a window at x 200 and a template 64 wide put the map's first column at 232.
    const cv::Rect score_roi =
        cv::Rect(ref.searchRect.x + templ.cols / params.scale / 2, ref.searchRect.y + templ.rows / params.scale / 2,
                 map.cols, map.rows) &
        cv::Rect(0, 0, debug.scoreImage.cols, debug.scoreImage.rows);
    // A map that was clipped at the border no longer fits the region and is left out whole.
    if (score_roi.size() != map.size()) return;
    cv::Mat dst = debug.scoreImage(score_roi);
    // dst is a view into scoreImage, so overlapping maps add up there. Naming CV_32F keeps the
    // view's type, so add writes in place and does not allocate a new matrix.
    cv::add(dst, map, dst, cv::noArray(), CV_32F);
}

void AlignMatcher::drawMatched(const std::vector<TargetRef>& refs, Debug& debug) const {
    for (const TargetRef& r : refs) {
        if (r.status != TargetMatched) continue;
        cv::Mat target_image = getTargetImg(r);
        // Templates and locations are full size while debug.image is reduced, so both are divided
        // by the scale.
        if (params.scale != 1 && !resizeBy(getTargetImg(r), target_image, 1.0 / params.scale)) continue;
        const cv::Point at = r.expected + r.offset;
        const cv::Rect target_online_rect(at.x / params.scale, at.y / params.scale, target_image.cols,
                                          target_image.rows);
        const cv::Rect valid_rect = target_online_rect & cv::Rect(0, 0, debug.image.cols, debug.image.rows);
        // A template crossing the border is not drawn: at x 980 and 64 wide in an image of 1000
        // columns, the intersection is 20 wide, not 64.
        if (!target_image.empty() && valid_rect.size() == target_image.size()) {
            cv::Mat half = target_image * 0.5;
            half.copyTo(debug.image(valid_rect));
        } else {
            ZFilelog::put("matchOnce", "Target image out of range");
        }
    }
}

// The code: too few matched when fewer than half of the type-1 and type-2
// targets whose template corners map into the image matched.
AlignMatcher::Result AlignMatcher::judgeAll(const std::vector<TargetRef>& refs, const OffsetRegistrator* registrator,
                                            const cv::Rect& imageRect) const {
    Result result;
    int inView = 0, matchedTyped = 0;
    for (const TargetRef& r : refs) {
        if (!pyramidType(r.type)) continue;
        const cv::Point2f tl_ref_loc = getTargetLoc(r);
        const cv::Mat templ = getTargetImg(r);
        const cv::Point2f br_ref_loc = tl_ref_loc + cv::Point2f(static_cast<float>(templ.cols),
                                                                static_cast<float>(templ.rows));
        cv::Point2f tl_online, br_online;
        registrator->mapRefToOnline(tl_ref_loc, tl_online);
        registrator->mapRefToOnline(br_ref_loc, br_online);
        // Two opposite corners stand for the whole template. The second lies one past its last
        // pixel, so a template mapped to end exactly at the right or bottom edge does not count as
        // in view.
        inView += insideRect(cv::Point(tl_online), imageRect) && insideRect(cv::Point(br_online), imageRect);
        matchedTyped += r.status == TargetMatched;
    }
    // With 10 targets in view, 4 matched give 0.4 and TooFewMatched, while 5 give 0.5 and Matched.
    // With none in view but some matched, the test inView > 0 avoids the division and the code is
    // Matched. Type-0 matches alone do not prevent OutOfView.
    if (inView == 0 && matchedTyped == 0) {
        result.code = OutOfView;
    } else if (inView > 0 && static_cast<double>(matchedTyped) / inView < 0.5) {
        result.code = TooFewMatched;
    } else {
        result.code = Matched;
        for (const TargetRef& r : refs) {
            // Type-0 scores are added too, although they had no part in choosing the code.
            if (r.status == TargetMatched) result.scoreSum += static_cast<float>(r.score);
        }
    }
    return result;
}

void AlignMatcher::matchTarget(const cv::Mat& image, TargetRef& ref, cv::Mat& scoreMap) const {
    cv::Point loc(0, 0);
    double score = 0.0;
    if (pyramidType(ref.type)) {
        matchPyramidTarget(image, ref, loc, score, scoreMap, params.invert, params.scale, params.pyramid);
    } else if (ref.type == 0) {
        matchTopmostTarget(image, ref, loc, score, scoreMap, params.scale);
    }
    const cv::Point2f expected = getTargetLoc(ref);
    // expected is the rounded reference location. The offset is taken from the rounded value, so
    // expected + offset gives loc back exactly: 100.6 becomes 101, a loc of 113 gives offset 12,
    // and 101 + 12 = 113.
    ref.expected = cv::Point(cvRound(expected.x), cvRound(expected.y));
    ref.offset = loc - ref.expected;
    ref.score = score;
}

void AlignMatcher::judgeTarget(TargetRef& ref) const {
    bool matched = false;
    if (pyramidType(ref.type)) {
        const cv::Mat templ = getTargetImg(ref);
        // A tight window leaves little room for a false match, so the lower limit is enough there.
        // With the default limits, a score of 0.6 for a 64 by 64 template matches in a 250 by 250
        // window (186 < 200) but not in a 300 by 300 one (236).
        const bool tight = ref.searchRect.width - templ.cols < params.sizeSlack &&
                           ref.searchRect.height - templ.rows < params.sizeSlack;
        matched = ref.score > params.hiScore || (ref.score > params.loScore && tight);
    } else if (ref.type == 0) {
        matched = ref.score > params.hiScore;
    } else {
        // Other types keep their status and use up no attempt.
        return;
    }
    if (matched) {
        ref.status = TargetMatched;
        return;
    }
    // With maxAttempts 3 a target stays pending after its first and second miss and fails on the
    // third.
    ++ref.attempts;
    ref.status = ref.attempts < params.maxAttempts ? TargetPending : TargetFailed;
}

namespace {

const double kMinConsensusCoverage = 0.4;
const double kConsensusDistScale = 768.0;

// The affine of all matched targets. A robust fit over four or more whose
// consensus is nearly collinear (seen from the centre of the targets) would
// throw every other target far off, so it gives way to the least-squares fit,
// and to the mean shift when all targets lie nearly on one line.
AffineTransformer fitMatched(const std::vector<cv::Point2f>& ref_points, const std::vector<cv::Point2f>& online_points) {
    if (ref_points.size() < 4) return AffineTransformer(ref_points, online_points);
    cv::Point2f centre(0.f, 0.f);
    for (const cv::Point2f& p : ref_points) centre += p;
    centre *= 1.f / static_cast<float>(ref_points.size());
    cv::Mat dists(1, static_cast<int>(ref_points.size()), CV_32F);
    // One row with each target's distance from the mean of the reference points, in the same order
    // as the points.
    for (int m = 0; m < dists.cols; ++m) dists.at<float>(0, m) = static_cast<float>(cv::norm(ref_points[m] - centre));
    const cv::Mat fit =
        zcv::consensusAffine(ref_points, online_points, dists, kConsensusDistScale, kMinConsensusCoverage);
    // An empty or all-zero matrix is taken as no robust fit.
    if (fit.empty() || cv::countNonZero(fit != 0) == 0) return AffineTransformer(ref_points, online_points, 0);
    // The conversion needs a 2 by 3 matrix and turns its elements into doubles.
    return AffineTransformer(cv::Matx23d(fit));
}

}  // namespace

void AlignMatcher::discardTargets(std::vector<TargetRef>& refs) const {
    std::vector<cv::Point2f> ref_points, online_points;
    matchedPairs(refs, ref_points, online_points);
    if (ref_points.empty()) return;
    // One fit before anything is discarded; every residual is measured against it.
    const AffineTransformer ref2online = fitMatched(ref_points, online_points);
    for (size_t i = 0; i < refs.size(); ++i) {
        TargetRef& r = refs[i];
        if (r.status != TargetMatched) continue;
        const cv::Point2f online_p(r.expected + r.offset);
        const cv::Point2f new_online_p = ref2online.transform(cv::Point2f(r.expected));
        // Each axis is tested alone and the limit itself is allowed: with 50, a residual of (40,
        // 40) stays although it is about 56.6 long, while (50.5, 0) is discarded.
        if (std::fabs(online_p.x - new_online_p.x) > params.maxDeviation ||
            std::fabs(online_p.y - new_online_p.y) > params.maxDeviation) {
            // From here on the target is left out of the pairs, the drawing, the code and the
            // score sum, which take only TargetMatched.
            r.status = TargetDiscarded;
            ZFilelog::put("discardTargets", "warning: target index [" + std::to_string(i) + "] mismatch.");
        }
    }
}

void AlignMatcher::updateRegistrator(const std::vector<TargetRef>& refs, OffsetRegistrator* registrator) const {
    std::vector<cv::Point2f> ref_points, online_points;
    matchedPairs(refs, ref_points, online_points);
    // Passes all targets matched at this moment, not just the new ones. Both lists have the same
    // length and order, and are empty when nothing matched.
    registrator->setCorrespondences(ref_points, online_points);
}
