#pragma once

#include "platform/offlinedata/AlignTargets.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/align/TargetRef.h"

#include <opencv2/core.hpp>

#include <vector>

// Locates the align targets of a data set in an online image. Starting from
// the registrator's coarse prediction, it matches the targets with small,
// unambiguous search windows first, hands every cycle's matched targets back
// to the registrator so that later windows shrink, rejects matched targets
// that disagree with the affine fit of all of them, and reports a code with
// the sum of the matched scores.
//
// All operations are const; they change only the records and the
// registrator they are handed. The registrator must start in anchor mode and
// ends holding the matched targets as correspondences.
class AlignMatcher {
public:
    struct Params {
        float hiScore = 0.7f;        // a score above it matches
        float loScore = 0.55f;       // type 1 and 2: matches above it in a tight window
        int sizeSlack = 200;         // a window is tight when it exceeds the template by less
        float maxDeviation = 50.0f;  // largest residual, x or y, against the fit of all matched targets
        int margin = 8;              // added on every side of a selected window
        int scale = 1;               // the image is the online image reduced by this factor
        std::vector<int> pyramid{4, 1};  // coarse-to-fine level factors for types 1 and 2
        bool invert = false;         // match types 1 and 2 in inverted polarity
        int maxAttempts = 3;         // failed attempts after which a target is given up
        int reserved = 0;
        const CornerTarget* anchorTarget = nullptr;  // re-anchoring after a failed match; not owned
    };

    // Codes of Result::code.
    enum Code {
        NoTargets = -1,    // no align target of type 0, 1 or 2
        TooFewMatched = -2,  // fewer than half of the in-view type-1 and type-2 targets matched
        Matched = 1,
        OutOfView = 2,     // no type-1 or type-2 target in view and none matched
    };

    struct Result {
        int code = Matched;
        float scoreSum = 0.f;  // scores of all matched targets
    };

    // Diagnostics of one match: when enabled, the searched image dimmed with
    // the matched templates pasted, and the score maps added at the template
    // centres. scores gets the score of every fully visible target always.
    struct Debug {
        explicit Debug(bool on) : enabled(on) {}
        bool enabled;
        cv::Mat image;
        cv::Mat scoreImage;
        std::vector<float> scores;
    };

    struct SelectCandidate {
        int index;
        int type;
        double uniqueness;
        double visibility;
    };

    explicit AlignMatcher(const Params& params);
    ~AlignMatcher();

    // Matches the data set's targets of types 1, 0 and 2 in image. A
    // registrator without usable pixel sizes gives TooFewMatched and is left
    // untouched.
    Result match(const AlignTargetSet& targets, const cv::Mat& image, OffsetRegistrator* registrator,
                 Debug& debug) const;

    // The matching cycles over existing records.
    Result matchOnce(std::vector<TargetRef>& refs, const cv::Mat& image, OffsetRegistrator* registrator,
                     Debug& debug) const;

    // Sizes the windows of the pending targets and returns the indices to
    // match in one cycle.
    std::vector<int> selectTargets(std::vector<TargetRef>& refs, const OffsetRegistrator* registrator,
                                   const cv::Rect& imageRect) const;

    void matchTarget(const cv::Mat& image, TargetRef& ref, cv::Mat& scoreMap) const;
    void judgeTarget(TargetRef& ref) const;
    void discardTargets(std::vector<TargetRef>& refs) const;
    void updateRegistrator(const std::vector<TargetRef>& refs, OffsetRegistrator* registrator) const;

private:
    Result reanchor(const AlignTargetSet& targets, const cv::Mat& image, OffsetRegistrator* registrator,
                    OffsetRegistrator::Params block, const Result& failed, Debug& debug) const;
    void matchSelected(const std::vector<int>& selected, std::vector<TargetRef>& refs, const cv::Mat& image,
                       Debug& debug) const;
    void addScoreMap(const TargetRef& ref, const cv::Mat& scoreMap, Debug& debug) const;
    void drawMatched(const std::vector<TargetRef>& refs, Debug& debug) const;
    Result judgeAll(const std::vector<TargetRef>& refs, const OffsetRegistrator* registrator,
                    const cv::Rect& imageRect) const;

    Params params;
};
