#include "ZPCBAlgorithm/Registration/Registrator.h"

#include "ZPCBAlgorithm/Registration/NeighbourTriangle.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// Measured in cells of the coarse score map, not in image pixels.
const cv::Size kUniquePeakSize(7, 7);
// Online pixels added on each side of the coarse hit for the fine search; at scale 2 that is 16
// pixels of the upsampled window.
const int kMicroMargin = 8;
// Counts the target itself, so a full neighbourhood compares it with five others.
const int kMaxFilterNeighbours = 6;
const int kFilterSearchFactor = 5;
const int kCoarseBlurSize = 3;
const int kMicroMedianSize = 5;
const cv::Size kMicroBlurSize(7, 7);
const double kMicroBlurSigma = 1.5;
const double kFlatTemplateGray = 100.0;

// Size times factor, each side rounded to nearest with halves away from zero.
cv::Size scaledSize(cv::Size size, float factor) {
    return cv::Size(static_cast<int>(std::lround(size.width * factor)),
                    static_cast<int>(std::lround(size.height * factor)));
}

// Row r belongs to targets[r], so tree results index the target list directly. The divisor
// converts the centres to the wanted pixel scale.
cv::Mat centerMatrix(const std::vector<MatchedTarget>& targets, cv::Point2f MatchedTarget::*center,
                     double divisor) {
    cv::Mat points(static_cast<int>(targets.size()), 2, CV_32F);
    for (int r = 0; r < points.rows; ++r) {
        const cv::Point2f& p = targets[r].*center;
        points.at<float>(r, 0) = static_cast<float>(p.x / divisor);
        points.at<float>(r, 1) = static_cast<float>(p.y / divisor);
    }
    return points;
}

// Absolute value that cannot overflow, capped at limit.
int absCapped(int v, int limit) {
    // Widening first matters for the smallest int, whose absolute value does not fit in an int.
    return static_cast<int>(std::min<long long>(std::llabs(static_cast<long long>(v)), limit));
}

// Every top-left within +-offset of loc keeps a template of size templ
// inside an image of size image.
bool searchWindowInside(cv::Point loc, cv::Point offset, cv::Size templ, cv::Size image) {
    // The far corners are exclusive, so touching the image edge is allowed. With loc (100, 50),
    // offset (20, 10) and a 100 x 60 template, the window covers x from 80 to 220 and y from 40 to
    // 120.
    const long long x0 = static_cast<long long>(loc.x) - offset.x;
    const long long y0 = static_cast<long long>(loc.y) - offset.y;
    const long long x1 = static_cast<long long>(loc.x) + offset.x + templ.width;
    const long long y1 = static_cast<long long>(loc.y) + offset.y + templ.height;
    return x0 >= 0 && y0 >= 0 && x1 <= image.width && y1 <= image.height;
}

}  // namespace

// scale is the number of reference pixels per online pixel. truncThresh and minMicroThresh are
// gray levels, while offsetThresh is a length in reference pixels divided by scale.
Registrator::Params::Params()
    : scale(2.0f),
      minMicroThresh(40.0),
      truncThresh(120.0),
      coarseDownscale(2),
      peakMargin(0.02),
      minScore(0.5),
      refPixelSize(0.0162),
      onlinePixelSize(0.0162),
      offsetDistWeight(0.03),
      offsetThresh(15.0),
      erodeSize(3, 3),
      minDistScale(512.0) {}

Registrator::Registrator(const Params& params) : params(params) {
    // A negative weight would make distant neighbours count as more deviant instead of more
    // tolerated.
    this->params.offsetDistWeight = std::max(0.0, this->params.offsetDistWeight);
}

void Registrator::registerTargets(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                  const std::vector<TargetInitValue>& targetInitValues, DebugInfo& debugInfo) {
    matchRefTargetsToOnlineImage(image, refTargets, targetInitValues);
    drawMatchResult(image, debugInfo);
}

// The base must already be able to map points, since the start positions are computed before any
// matching begins.
void Registrator::registerTargetsFromBase(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                          const RegistratorBase& base, DebugInfo& debugInfo) {
    registerTargets(image, refTargets, getTargetInitValues(refTargets, base), debugInfo);
}

void Registrator::registerTargetsFromBase(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                          const RegistratorBase& base) {
    matchRefTargetsToOnlineImage(image, refTargets, getTargetInitValues(refTargets, base));
}

// Entry i of targetInitValues belongs to refTargets[i]. If no candidate exists at the end, it
// returns before filtering and leaves the trees as they were.
void Registrator::matchRefTargetsToOnlineImage(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                               const std::vector<TargetInitValue>& targetInitValues) {
    Z_Assert(refTargets.size() > 0);
    Z_Assert(refTargets.size() == targetInitValues.size());
    Z_Assert(image.type() == CV_8UC1);
    Z_Assert(params.scale > 0 && params.coarseDownscale > 0);

    // This shares the caller's pixels, so the image must not change while the loop reads it.
    onlineImage = image;
    // Each target matches on its own (matchTarget only reads); the matches
    // are kept in target order, and the first target's failure is raised
    // after the loop with the matches before it kept, as on one thread.
    const long n = static_cast<long>(refTargets.size());
    std::vector<MatchedTarget> matched(refTargets.size());
    // One char per target lets threads write neighbouring entries at the same time; vector<bool>
    // packs its flags into shared words, where such writes would race.
    std::vector<char> found(refTargets.size(), 0);
    std::vector<std::exception_ptr> failures(refTargets.size());
#pragma omp parallel for schedule(static)
    for (long t = 0; t < n; ++t) {
        // An exception must not leave an OpenMP loop body, so it is stored here and raised later
        // on the calling thread.
        try {
            found[t] = matchTarget(refTargets[t], targetInitValues[t], matched[t]);
        } catch (...) {
            failures[t] = std::current_exception();
        }
    }
    for (long t = 0; t < n; ++t) {
        // Rethrowing here also skips the filter and the tree build.
        if (failures[t]) std::rethrow_exception(failures[t]);
        if (found[t]) candidateTargets.push_back(matched[t]);
    }
    if (candidateTargets.empty()) {
        std::printf("Registration Error: all targets are mismatched\n");
        return;
    }
    filterTargetsByOffset(candidateTargets, matchedTargets);
    buildKDTree();
}

// Coarse search around the expected position, uniqueness and score tests,
// then the fine search that refines the position. False when the target is
// skipped.
bool Registrator::matchTarget(const RefTarget& target, const TargetInitValue& initValue,
                              MatchedTarget& ol_tgt) const {
    const cv::Mat& templ = target.templateImage;
    const int ds = params.coarseDownscale;
    // A template that vanishes at the coarse resolution cannot be matched.
    if (templ.type() != CV_8UC1) return false;
    // The template is brought to online resolution: 200 x 120 at scale 2 becomes 100 x 60, and an
    // odd width of 101 becomes 51.
    const cv::Size img_size = scaledSize(templ.size(), 1.0f / params.scale);
    // Each side must still give at least one pixel after the integer division by ds in the coarse
    // search.
    if (img_size.width < ds || img_size.height < ds) return false;
    // Nor can one larger than the image; a tiny scale would make it too big to allocate.
    if (img_size.width > onlineImage.cols || img_size.height > onlineImage.rows) return false;
    cv::Mat img;
    cv::resize(templ, img, img_size, 0, 0, cv::INTER_LINEAR);

    const cv::Rect image_rect(0, 0, onlineImage.cols, onlineImage.rows);
    // The location error is the half-width of the search, with its sign ignored. Capping it at the
    // image size keeps the window size small enough for an int, and a capped value cannot pass the
    // window test below.
    const cv::Point offset(absCapped(initValue.onlineLocError.x, onlineImage.cols),
                           absCapped(initValue.onlineLocError.y, onlineImage.rows));
    // The whole search window must lie inside the image. Tested in 64 bits:
    // a guess far outside the image must not overflow the window corners.
    if (!searchWindowInside(initValue.onlineLoc, offset, img.size(), image_rect.size())) return false;
    // A 100 x 60 template with offset (20, 10) needs a 140 x 80 window. At ds 2 these become 50 x
    // 30 and 70 x 40, giving a coarse score map of 21 x 11.
    const cv::Rect search_roi(initValue.onlineLoc - offset,
                              cv::Size(img.cols + 2 * offset.x, img.rows + 2 * offset.y));
    const cv::Rect image_roi_rect = search_roi & image_rect;
    if (image_roi_rect.empty() || image_roi_rect != search_roi) return false;

    cv::Mat scaled_score;
    double max_val = 0.0;
    cv::Point max_loc;
    matchTargetCoarse(onlineImage(image_roi_rect), img, scaled_score, max_val, max_loc, ds);
    // With a best score of 0.80 and a margin of 0.02, all scores above 0.78 must lie close
    // together; repeated patterns with similar scores are thus skipped rather than guessed.
    if (!isUniquePeak(scaled_score, kUniquePeakSize, static_cast<float>(max_val - params.peakMargin))) return false;
    if (max_val < params.minScore) return false;

    // max_loc counts from the corner of the search window, already in online pixels, so adding
    // that corner gives the template's top-left in the image.
    const cv::Point global_loc = image_roi_rect.tl() + max_loc;
    const cv::Point margin(kMicroMargin, kMicroMargin);
    // The coarse peak is known only in steps of ds, and the margin gives the fine search room
    // around it. A 100 x 60 template yields a 116 x 76 window unless the border cuts it.
    const cv::Rect micro_image_roi_rect =
        cv::Rect(global_loc - margin, img.size() + cv::Size(2 * kMicroMargin, 2 * kMicroMargin)) & image_rect;
    const cv::Mat micro_image_roi = onlineImage(micro_image_roi_rect);

    // Gray levels under the template's background and pattern set the fine
    // truncation level. Near the border the window is clipped, so the centre
    // view is clipped to it as well.
    const cv::Rect center_rect =
        cv::Rect(margin, img.size()) & cv::Rect(cv::Point(), micro_image_roi_rect.size());
    double threshold = params.minMicroThresh;
    if (!center_rect.empty()) {
        const cv::Mat micro_image_roi_center = micro_image_roi(center_rect);
        const cv::Mat img_part = img(cv::Rect(cv::Point(), center_rect.size()));
        // The template serves as a mask, where any non-zero value selects the pixel. Intermediate
        // grays therefore count in both means, pure white only in the pattern and pure black only
        // in the background.
        const double bg = cv::mean(micro_image_roi_center, 255 - img_part)[0];
        const double fg = cv::mean(micro_image_roi_center, img_part)[0];
        // The level lies a third of the way from background to pattern: means of 30 and 150 give
        // 70. Means of 20 and 50 give 30, which minMicroThresh raises to 40 by default.
        threshold = std::max(params.minMicroThresh, bg + (fg - bg) / 3.0);
    }

    cv::Mat micro_score;
    double micro_max_val = 0.0;
    cv::Point micro_max_loc;
    if (!matchTargetMicro(micro_image_roi, threshold, templ, micro_score, micro_max_val, micro_max_loc))
        return false;
    // The fine peak is in upsampled pixels, so dividing by the scale gives fractions of an online
    // pixel. A window corner at (92, 42) and a peak at (13, 9) with scale 2 give (98.5, 46.5).
    const cv::Point2f micro_global_loc =
        cv::Point2f(micro_image_roi_rect.tl()) + cv::Point2f(micro_max_loc) / params.scale;

    ol_tgt.filtered = false;
    ol_tgt.onlineCenter = micro_global_loc + cv::Point2f(img.cols / 2.0f, img.rows / 2.0f);
    // Rounding the fractional position can push the patch over the image edge, hence the clipping;
    // the patch may then be smaller than the scaled template.
    const cv::Rect patch_rect = cv::Rect(cv::Point(cvRound(micro_global_loc.x), cvRound(micro_global_loc.y)),
                                         img.size()) & image_rect;
    ol_tgt.onlinePatch = onlineImage(patch_rect).clone();
    // refLoc is the top-left of the template in full reference pixels, so half the unscaled
    // template size is added.
    ol_tgt.refCenter = cv::Point2f(target.refLoc) + cv::Point2f(templ.cols / 2.0f, templ.rows / 2.0f);
    ol_tgt.refTemplate = templ;
    // The stored score is the coarse one. The fine score is not tested, so that stage refines the
    // position without judging the quality of the match.
    ol_tgt.score = max_val;
    ol_tgt.maxLoc = max_loc;
    ol_tgt.scoreMap = scaled_score;
    return true;
}

// Returns the score map at coarse resolution but maxLoc in online pixels. The window must be at
// least as large as the template, and both at least ds on each side, as matchTarget ensures.
void Registrator::matchTargetCoarse(const cv::Mat& image_roi, const cv::Mat& img, cv::Mat& score, double& maxVal,
                                    cv::Point& maxLoc, int ds) const {
    cv::Mat templ;
    // The blurred copy is separate because matchTarget later uses img as a mask.
    cv::blur(img, templ, cv::Size(kCoarseBlurSize, kCoarseBlurSize), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::Mat scaled_image, scaled_templ;
    cv::resize(image_roi, scaled_image, cv::Size(image_roi.cols / ds, image_roi.rows / ds), 0, 0,
               cv::INTER_LINEAR);
    cv::resize(templ, scaled_templ, cv::Size(templ.cols / ds, templ.rows / ds), 0, 0, cv::INTER_LINEAR);
    // Bright copper saturates so that its texture does not dominate the shape.
    cv::threshold(scaled_image, scaled_image, params.truncThresh, 255, cv::THRESH_TRUNC);
    // This measure subtracts the means and normalises the contrast, so an even change in lighting
    // hardly affects the score.
    cv::matchTemplate(scaled_image, scaled_templ, score, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(score, nullptr, &maxVal, nullptr, &maxLoc);
    // A coarse peak at (13, 7) with ds 2 becomes (26, 14).
    maxLoc *= ds;
}

// The peak is unique when every score above thresh lies in a small compact
// region of the coarse map.
bool Registrator::isUniquePeak(const cv::Mat& score, cv::Size size, float thresh) const {
    // With a 7 x 7 size the limits are an area below 49 and a longer side below 7 cells.
    const cv::Size unique_area(std::max(5, size.width), std::max(5, size.height));
    std::vector<cv::Point> points;
    cv::findNonZero(score > thresh, points);
    // With a margin of zero or less no score exceeds the threshold, and the peak then counts as
    // unique.
    if (points.empty()) return true;
    const cv::RotatedRect min_rect = cv::minAreaRect(points);
    // The area alone is not enough: two equal peaks 10 cells apart span a rectangle of zero area,
    // but its longer side of 10 rejects them.
    const float longer_side = std::max(min_rect.size.width, min_rect.size.height);
    return min_rect.size.area() < unique_area.area() &&
           longer_side < (unique_area.width + unique_area.height) / 2;
}

bool Registrator::matchTargetMicro(const cv::Mat& micro_image_roi, double thresh, const cv::Mat& refTempl,
                                   cv::Mat& score, double& maxVal, cv::Point& maxLoc) const {
    cv::Mat upsampled, ol2ref_image;
    cv::resize(micro_image_roi, upsampled, scaledSize(micro_image_roi.size(), params.scale), 0, 0,
               cv::INTER_LINEAR);
    // A window clipped by a small image may end up smaller than the template.
    if (upsampled.cols < refTempl.cols || upsampled.rows < refTempl.rows) return false;
    cv::threshold(upsampled, upsampled, thresh, 255, cv::THRESH_TRUNC);
    cv::medianBlur(upsampled, ol2ref_image, kMicroMedianSize);

    // A kernel longer than the template on a side reaches a template edge from
    // every pixel, so it erodes a template with laminate round its edge away
    // entirely, and would cost its own area (up to the int range squared).
    const bool erode = params.erodeSize.width > 0 && params.erodeSize.height > 0;
    if (erode && (params.erodeSize.width > refTempl.cols || params.erodeSize.height > refTempl.rows)) return false;
    // Eroded into a new image: the template belongs to the caller's data set.
    cv::Mat eroded_target;
    if (!erode) {
        eroded_target = refTempl;
    } else {
        cv::erode(refTempl, eroded_target, cv::getStructuringElement(cv::MORPH_ELLIPSE, params.erodeSize),
                  cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    }
    cv::Mat micro_templ;
    cv::GaussianBlur(eroded_target, micro_templ, kMicroBlurSize, kMicroBlurSigma, kMicroBlurSigma,
                     cv::BORDER_REPLICATE);
    micro_templ.setTo(kFlatTemplateGray, micro_templ == 0);

    cv::matchTemplate(ol2ref_image, micro_templ, score, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(score, nullptr, &maxVal, nullptr, &maxLoc);
    return true;
}

// Drops the candidates whose offset (reference minus online position) differs
// from the offsets of most of their nearest neighbours by more than the
// threshold plus a tolerance that grows with the neighbour's distance.
void Registrator::filterTargetsByOffset(std::vector<MatchedTarget>& candidates,
                                        std::vector<MatchedTarget>& kept) const {
    const int n = static_cast<int>(candidates.size());
    // Centres are divided by scale so that tree distances are in the same unit as the offsets and
    // the threshold.
    const cv::Mat ref_points = centerMatrix(candidates, &MatchedTarget::refCenter, params.scale);
    const cv::Ptr<cv::flann::Index> kdtree = zcv::buildPointIndex(ref_points);
    cv::Mat filter_mask = cv::Mat::zeros(n, 1, CV_8U);
    // Converts online pixels to the length of a scaled reference pixel; equal pixel sizes give 1.
    const double pixel_ratio = params.onlinePixelSize / params.refPixelSize;

    for (int r = 0; r < n; ++r) {
        const cv::Point2f ref_loc = candidates[r].refCenter / params.scale;
        const int k = std::min(kMaxFilterNeighbours, n);
        cv::Mat indices, distances;
        // The query is the target's own centre, so with distinct centres column 0 is the target
        // itself at distance 0.
        zcv::searchNearestPoints(*kdtree, ref_loc, std::min(n, kFilterSearchFactor * k), indices, distances);

        std::vector<cv::Point2d> offsets(k);
        for (int q = 0; q < k; ++q) {
            const MatchedTarget& neighbour = candidates[indices.at<int>(0, q)];
            // On a well-aligned board this difference varies slowly from place to place, so a
            // mismatch stands out against its neighbours.
            offsets[q] = cv::Point2d(neighbour.refCenter) / static_cast<double>(params.scale) -
                         cv::Point2d(neighbour.onlineCenter) * pixel_ratio;
        }
        double offset = 0.0;
        // A lone candidate has nothing to be compared with and keeps an offset of 0.
        if (k > 1) {
            std::vector<double> offset_diffs;
            for (int q = 1; q < k; ++q) {
                // With a weight of 0.03, a neighbour 400 pixels away is allowed 12 pixels of
                // difference; an actual difference of 20 then counts as 8.
                const double diff = cv::norm(offsets[q] - offsets[0]) -
                                    distances.at<float>(0, q) * params.offsetDistWeight;
                offset_diffs.push_back(std::max(0.0, diff));
            }
            std::sort(offset_diffs.begin(), offset_diffs.end());
            // The median ignores a minority of bad neighbours: sorted values 0, 1, 2, 40, 60 give
            // 2. For an even count the upper middle is taken, so of two values the larger decides.
            offset = offset_diffs[offset_diffs.size() / 2];
        }
        if (offset > params.offsetThresh) {
            filter_mask.at<uchar>(r) = 255;
            // A flagged candidate stays in the list and still serves as a neighbour, so the
            // verdicts do not depend on the order of the loop.
            candidates[r].filtered = true;
            std::printf("Registration info: Target[%d] was filtered by params.offsetThresh (offset = %f)\n", r,
                        offset);
        }
    }
    for (int r = 0; r < n; ++r)
        if (filter_mask.at<uchar>(r) == 0) kept.push_back(candidates[r]);
}

// Built once per object: the trees of the first registration stay.
void Registrator::buildKDTree() {
    // Does nothing without matches, so the trees can stay null after a registration in which every
    // candidate was filtered out.
    if (onlineKDTree || matchedTargets.empty()) return;
    // The matrix is a member because the tree keeps pointing into it.
    onlineCenters = centerMatrix(matchedTargets, &MatchedTarget::onlineCenter, 1.0);
    onlineKDTree = zcv::buildPointIndex(onlineCenters);
    if (!refKDTree) {
        // These centres stay in full reference pixels, unlike the scaled ones used by the offset
        // filter.
        refCenters = centerMatrix(matchedTargets, &MatchedTarget::refCenter, 1.0);
        refKDTree = zcv::buildPointIndex(refCenters);
    }
}

// Predicts where the template's top-left should appear, which is the corner matchTarget searches
// from. The base works with reference positions at online scale, hence the division, and its error
// estimate becomes the search half-width.
TargetInitValue Registrator::getTargetInitValue(const RefTarget& target, const RegistratorBase& base) const {
    const cv::Point2f ref_img_loc(target.refLoc.x / params.scale, target.refLoc.y / params.scale);
    cv::Point2f online_loc;
    cv::Point online_loc_error;
    base.mapRefToOnline(ref_img_loc, online_loc, online_loc_error);
    return TargetInitValue(cv::Point(cvRound(online_loc.x), cvRound(online_loc.y)), online_loc_error);
}

std::vector<TargetInitValue> Registrator::getTargetInitValues(const std::vector<RefTarget>& refTargets,
                                                              const RegistratorBase& base) const {
    std::vector<TargetInitValue> values;
    values.reserve(refTargets.size());
    for (const RefTarget& target : refTargets) values.push_back(getTargetInitValue(target, base));
    return values;
}

// The index is the position in the filtered match list, not in the caller's target list. Reference
// centres are divided by scale to fit the frame that PairedTarget prescribes.
std::vector<PairedTarget> Registrator::getPairedTargets() const {
    std::vector<PairedTarget> pairs;
    pairs.reserve(matchedTargets.size());
    for (const MatchedTarget& m : matchedTargets)
        pairs.emplace_back(static_cast<int>(pairs.size()), m.onlineCenter, m.refCenter / params.scale);
    return pairs;
}

const std::vector<MatchedTarget>& Registrator::getMatchedTargets() const { return matchedTargets; }

double Registrator::getScale() const { return params.scale; }

// Draws the kept matches only, so the number beside each box is its position in the filtered list.
// The image must be single-channel gray.
void Registrator::drawMatchResult(const cv::Mat& image, DebugInfo& debugInfo) const {
    cv::cvtColor(image, debugInfo.image, cv::COLOR_GRAY2BGR);
    debugInfo.scoreImage = cv::Mat::zeros(image.size(), CV_32F);
    const cv::Rect score_image_rect(cv::Point(), image.size());
    const cv::Scalar red(0, 0, 255);
    for (size_t p = 0; p < matchedTargets.size(); ++p) {
        const MatchedTarget& m = matchedTargets[p];
        const cv::Point half(m.onlinePatch.cols / 2, m.onlinePatch.rows / 2);
        const cv::Point tgt_tl = cv::Point(cvRound(m.onlineCenter.x), cvRound(m.onlineCenter.y)) - half;
        cv::rectangle(debugInfo.image, cv::Rect(tgt_tl, m.onlinePatch.size()), red, 2, cv::LINE_8);
        cv::putText(debugInfo.image, std::to_string(p), tgt_tl, cv::FONT_HERSHEY_SIMPLEX, 1.0, red, 2, cv::LINE_8);

        // Each score lands at the online position of the template centre it belongs to.
        cv::Mat score;
        // Enlarging by the coarse factor puts the map in online pixels, the unit of maxLoc.
        cv::resize(m.scoreMap, score, m.scoreMap.size() * params.coarseDownscale, 0, 0, cv::INTER_LINEAR);
        // Shifts the map so that its peak falls on the match centre. With a box corner at (100,
        // 50), half size (50, 30) and maxLoc (26, 14), the map starts at (124, 66) and its peak
        // lands at (150, 80).
        const cv::Rect paste_rect(tgt_tl - m.maxLoc + half, score.size());
        const cv::Rect clipped = paste_rect & score_image_rect;
        if (clipped.empty()) continue;
        cv::Mat image_score_roi = debugInfo.scoreImage(clipped);
        // When the image edge cuts the map, the same part is cut from the score so both regions
        // keep equal size and alignment.
        const cv::Mat score_part = score(cv::Rect(clipped.tl() - paste_rect.tl(), clipped.size()));
        // Where maps overlap the higher score wins, whatever the drawing order. Negative scores
        // vanish against the zero background.
        cv::max(image_score_roi, score_part, image_score_roi);
    }
}
