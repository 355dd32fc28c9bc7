/*
 * Gives each pending target a search window around its predicted online position, scores how
 * unique and how visible it is, and returns the indices to match. Window and scores are written
 * into the records, selected or not. Sorting precedes the passes because they append in sorted
 * order.
 */
#include "learning/align/AlignMatcher.h"

#include "learning/align/TargetMatchSupport.h"

#include <algorithm>

namespace {

constexpr size_t kWantedTargets = 4;

// Visibility first, then uniqueness, then the lower type.
bool compareCandidates(const AlignMatcher::SelectCandidate& a, const AlignMatcher::SelectCandidate& b) {
    if (a.visibility != b.visibility) return a.visibility > b.visibility;
    if (a.uniqueness != b.uniqueness) return a.uniqueness > b.uniqueness;
    return a.type < b.type;
}

double ratio(double num, double den) { return den > 0 ? num / den : 0.0; }

// Two thirds of a unique extent, at least 0; in 64 bits, as an extent may
// take the whole int range.
int maxSearchSide(int unique) { return static_cast<int>(std::max<long long>(0, unique * 2LL / 3)); }

// Keeps the rectangle's centre while cutting a side longer than max.
void limitSide(int& pos, int& side, int max) {
    if (side <= max) return;
    pos += (side - max) / 2;
    side = max;
}

}  // namespace

std::vector<int> AlignMatcher::selectTargets(std::vector<TargetRef>& refs, const OffsetRegistrator* registrator,
                                             const cv::Rect& imageRect) const {
    std::vector<SelectCandidate> items;
    for (size_t i = 0; i < refs.size(); ++i) {
        TargetRef& r = refs[i];
        if (r.status != TargetPending) continue;
        cv::Point2f online_point, error_size;
        registrator->mapRefToOnline(getTargetLoc(r), online_point, error_size);

        const cv::Mat templ = getTargetImg(r);
        cv::Rect& rect = r.searchRect;
        // The template's top-left corner may lie up to error_size either side of the prediction.
        // With x 500, error 64 and a template 100 wide, the window starts at 436 and is 228 wide.
        rect = cv::Rect(roundAway(online_point.x - error_size.x), roundAway(online_point.y - error_size.y),
                        roundAway(2 * error_size.x + templ.cols), roundAway(2 * error_size.y + templ.rows));

        // A window without area has no defined share of anything: 0.
        const cv::Size unique = getTargetUniqueSize(r);
        // A unique width of 300 less twice the error of 64 leaves 172, and 172 / 228 scores about
        // 0.75.
        const double unique_width = static_cast<double>(unique.width) - roundAway(2 * error_size.x);
        const double unique_height = static_cast<double>(unique.height) - roundAway(2 * error_size.y);
        const double x_unique_score = ratio(unique_width, rect.width);
        const double y_unique_score = ratio(unique_height, rect.height);
        r.uniqueness = r.type == 0 ? x_unique_score : std::min(x_unique_score, y_unique_score);

        // The cut follows the uniqueness scores, which therefore refer to the uncut window. Here
        // 300 allows 200, so 228 shrinks to 200 and x moves from 436 to 450.
        const cv::Size search_window_max_size(maxSearchSide(unique.width), maxSearchSide(unique.height));
        limitSide(rect.x, rect.width, search_window_max_size.width);
        limitSide(rect.y, rect.height, search_window_max_size.height);

        // Measured before the margin is added, so a margin reaching past the image does not lower
        // visibility. A window wholly inside divides equal products and gives exactly 1, which the
        // passes test for.
        const cv::Rect search_window_in_window = rect & imageRect;
        r.visibility = ratio(static_cast<double>(search_window_in_window.width) * search_window_in_window.height,
                             static_cast<double>(rect.width) * rect.height);

        rect.x -= params.margin;
        rect.y -= params.margin;
        rect.width += 2 * params.margin;
        rect.height += 2 * params.margin;
        items.push_back({static_cast<int>(i), r.type, r.uniqueness, r.visibility});
    }
    std::stable_sort(items.begin(), items.end(), compareCandidates);

    std::vector<int> selected;
    // Later passes can accept what an earlier one took; this keeps an index from being returned
    // twice.
    std::vector<bool> taken(refs.size(), false);
    auto pass = [&](auto accept) {
        for (const SelectCandidate& item : items) {
            if (taken[item.index] || !accept(item)) continue;
            taken[item.index] = true;
            selected.push_back(item.index);
        }
    };
    pass([](const SelectCandidate& c) { return c.type == 0 && c.visibility >= 1; });
    pass([&](const SelectCandidate& c) { return pyramidType(c.type) && c.visibility >= 1 && c.uniqueness >= 1; });
    // Type 0 targets count towards the four, and no pass stops at four, so more can be returned.
    if (selected.size() < kWantedTargets) {
        pass([&](const SelectCandidate& c) { return pyramidType(c.type) && c.visibility >= 1; });
    }
    if (selected.size() < kWantedTargets) {
        // Too few good ones: the best few, whatever they are.
        selected.clear();
        // With fewer than four candidates, all of them are returned.
        for (size_t k = 0; k < std::min(kWantedTargets, items.size()); ++k) selected.push_back(items[k].index);
    }
    return selected;
}
