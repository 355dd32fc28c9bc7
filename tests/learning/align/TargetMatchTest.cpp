/*
 * Checks the target record and three ways to find a template: the topmost response in a window, a
 * coarse-to-fine search, and the corner search over a strip of the image. Most scenes are seeded
 * noise with a template pasted at a known place, so the expected location follows from the paste
 * position and the scale. The two window matchers read TargetRef::searchRect in full-resolution
 * pixels and may write back the window they used, so a record needs a fresh window for each match.
 * Failure has distinct forms, and the tests keep them apart: outputs left alone, or score zero
 * with a defined location.
 */
#include "learning/align/TargetMatch.h"

#include "tests/learning/align/AlignTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace aligntest;

namespace {

// TargetRef keeps a pointer to the target, so the returned value must be stored in a variable that
// outlives the records made from it.
AlignTarget alignTarget(const cv::Mat& image, cv::Point loc, cv::Size unique = cv::Size(1000, 1000)) {
    AlignTarget t;
    t.image = image;
    t.loc = loc;
    t.uniqueSize = unique;
    return t;
}

// A noise scene with templ pasted at `at`, reduced to a quarter.
cv::Mat quarterScene(cv::Size size, uint64_t seed, const cv::Mat& templ, cv::Point at) {
    // The callers paste at multiples of 4, so the template's 4 x 4 blocks line up with the
    // reduction and it appears at exactly a quarter of the paste position.
    cv::Mat full = noiseScene(size, seed);
    paste(full, templ, at);
    cv::Mat small;
    cv::resize(full, small, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
    return small;
}

}  // namespace

TEST(TargetRefRecord, StartsPendingAtTheRoundedReferenceLocation) {
    const AlignTarget t = alignTarget(pattern({30, 20}, 1), {123, 456}, {300, 200});
    const TargetRef ref(&t, 2);
    EXPECT_EQ(ref.target, &t);
    EXPECT_EQ(ref.type, 2);
    EXPECT_EQ(ref.status, TargetPending);
    EXPECT_EQ(ref.expected, cv::Point(123, 456));
    EXPECT_EQ(ref.offset, cv::Point(0, 0));
    EXPECT_EQ(ref.score, 1.0);
    EXPECT_EQ(ref.searchRect, cv::Rect(0, 0, 0, 0));
    EXPECT_EQ(ref.uniqueness, 1.0);
    EXPECT_EQ(ref.visibility, 1.0);
    EXPECT_EQ(ref.attempts, 0);
}

TEST(TargetRefRecord, AccessorsReadTheRecordForTypesZeroToTwo) {
    const AlignTarget t = alignTarget(pattern({30, 20}, 1), {7, 9}, {300, 200});
    for (int type = 0; type <= 2; ++type) {
        const TargetRef ref(&t, type);
        // Comparing data pointers shows that no pixels are copied, so writing through the returned
        // header would change the data set's image.
        EXPECT_EQ(getTargetImg(ref).data, t.image.data) << "a header on the data set's image";
        EXPECT_EQ(getTargetLoc(ref), cv::Point2f(7, 9));
        EXPECT_EQ(getTargetUniqueSize(ref), cv::Size(300, 200));
    }
}

TEST(TargetRefRecord, OtherTypesLogAndGiveEmptyValues) {
    const AlignTarget t = alignTarget(pattern({30, 20}, 1), {7, 9}, {300, 200});
    const size_t before = logLines().size();
    const TargetRef ref(&t, 7);  // the constructor reads the location: one line
    EXPECT_EQ(ref.expected, cv::Point(0, 0));
    EXPECT_TRUE(getTargetImg(ref).empty());
    EXPECT_EQ(getTargetLoc(ref), cv::Point2f(0, 0));
    EXPECT_EQ(getTargetUniqueSize(ref), cv::Size(0, 0));
    EXPECT_EQ(countLogLines(before, "getTargetImg", "Unsupported target type"), 1u);
    // One line from the constructor and one from the direct call above.
    EXPECT_EQ(countLogLines(before, "getTargetLoc", "Unsupported target type"), 2u);
    EXPECT_EQ(countLogLines(before, "getTargetUniqueSize", "Unsupported target type"), 1u);
}

// ---- matchTopmostTarget ----------------------------------------------------

TEST(MatchWindowPrimitives, WindowOutsideTheImageLeavesEverythingAsItWas) {
    const cv::Mat scene = noiseScene({200, 200}, 3);
    const AlignTarget t = alignTarget(pattern({20, 20}, 2), {0, 0});
    // One window lies right of the image, one ends at x = -10 and one has no width. They miss
    // horizontally because the topmost search extends its window up and down, which could bring a
    // vertical miss back into the image.
    for (cv::Rect window : {cv::Rect(300, 10, 50, 50), cv::Rect(-90, 50, 80, 80), cv::Rect(10, 10, 0, 40)}) {
        for (int which = 0; which < 2; ++which) {
            TargetRef ref(&t, which == 0 ? 0 : 2);
            ref.searchRect = window;
            // Recognisable values that a successful match would be unlikely to leave, so any write
            // shows up in the checks below.
            cv::Point loc(11, 12);
            double score = 0.5;
            cv::Mat scoreMap(3, 3, CV_32F, cv::Scalar(7));
            const uchar* before = scoreMap.data;
            if (which == 0) {
                matchTopmostTarget(scene, ref, loc, score, scoreMap, 1);
            } else {
                matchPyramidTarget(scene, ref, loc, score, scoreMap, false, 1, {4, 1});
            }
            EXPECT_EQ(loc, cv::Point(11, 12)) << window << " primitive " << which;
            EXPECT_EQ(score, 0.5);
            // The same data pointer means the map was not reallocated either.
            EXPECT_EQ(scoreMap.data, before);
            EXPECT_EQ(ref.searchRect, window);
        }
    }
}

TEST(MatchTopmostTarget, TakesTheUpperResponseEvenBelowTheGlobalMaximum) {
    const cv::Mat templ = pattern({40, 40}, 5);
    cv::Mat scene = noiseScene({300, 420}, 7);
    // The lower copy is exact; the upper one is noisy, and lies above the
    // given window, in the window height added above it.
    const cv::Point lower(140, 260), upper(130, 120);
    paste(scene, templ, lower);
    cv::Mat noisy = templ.clone();
    cv::Mat noise(templ.size(), CV_16S);
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::NORMAL, 0, 30);
    // Signed 16-bit values hold sums below 0 and above 255, and the conversion back clips them.
    // Adding in 8 bits would need the noise itself to lose its negative half.
    noisy.convertTo(noisy, CV_16S);
    noisy += noise;
    noisy.convertTo(noisy, CV_8U);
    paste(scene, noisy, upper);
    const double upperPeak = correlationAt(scene, templ, upper);
    // These two assertions secure the setup: the upper copy must be a strong match yet a weaker
    // one than the lower, or the test could not tell topmost from best.
    ASSERT_GT(upperPeak, 0.9);
    ASSERT_LT(upperPeak, correlationAt(scene, templ, lower));

    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 0);
    // The window covers rows 200 to 299. One height added above and below makes it rows 100 to
    // 399, which brings in the upper copy at row 120.
    ref.searchRect = cv::Rect(100, 200, 100, 100);
    cv::Point loc;
    double score = -1;
    cv::Mat scoreMap;
    matchTopmostTarget(scene, ref, loc, score, scoreMap, 1);
    EXPECT_EQ(loc, upper);
    EXPECT_NEAR(score, upperPeak, 1e-5);
    // The window one height up and down, clipped to the scene.
    EXPECT_EQ(ref.searchRect, cv::Rect(100, 100, 100, 300) & cv::Rect(0, 0, 300, 420));
    // The map belongs to the extended window: 61 columns by 261 rows of possible positions.
    EXPECT_EQ(scoreMap.size(), cv::Size(100 - 40 + 1, 300 - 40 + 1));
}

TEST(MatchTopmostTarget, NegativeBestCorrelationGivesScoreZeroAtTheOrigin) {
    const cv::Mat templ = pattern({30, 30}, 9);
    const cv::Mat scene = 255 - templ;  // the scene is the negative: correlation -1
    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 0);
    // The window has the template's size and fills the scene, so after clipping there is one
    // position and no better match elsewhere.
    ref.searchRect = cv::Rect(0, 0, 30, 30);
    cv::Point loc(5, 5);
    double score = 0.4;
    cv::Mat scoreMap;
    matchTopmostTarget(scene, ref, loc, score, scoreMap, 1);
    // A negative best value is reported as zero and the old location is overwritten with the
    // origin, while the map keeps the raw correlation.
    EXPECT_EQ(score, 0.0);
    EXPECT_EQ(loc, cv::Point(0, 0));
    ASSERT_EQ(scoreMap.size(), cv::Size(1, 1));
    EXPECT_LT(scoreMap.at<float>(0, 0), -0.99f);
}

TEST(MatchTopmostTarget, ReducedImageResultComesBackAtFullResolution) {
    const cv::Mat templ = pattern({64, 64}, 13);
    const cv::Mat small = quarterScene({800, 1200}, 17, templ, {400, 800});
    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 0);
    // At a quarter the window is (90, 190, 40, 40). Extending it by its height of 40 on both sides
    // gives the (90, 150, 40, 120) checked below.
    ref.searchRect = cv::Rect(360, 760, 160, 160);
    cv::Point loc;
    double score = 0;
    cv::Mat scoreMap;
    matchTopmostTarget(small, ref, loc, score, scoreMap, 4);
    // Found at (100, 200) of the quarter image: floor((p + 0.5) * 4).
    EXPECT_EQ(loc, cv::Point(402, 802));
    EXPECT_GT(score, 0.99);
    // The window comes back in pixels of the reduced image, not in the full-resolution units it
    // was given in.
    EXPECT_EQ(ref.searchRect, cv::Rect(90, 150, 40, 120));
}

TEST(MatchTopmostTarget, TemplateTooSmallOrWindowTooNarrowFailsWithScoreZero) {
    const cv::Mat scene = noiseScene({200, 200}, 19);
    const AlignTarget tiny = alignTarget(pattern({2, 2}, 3), {0, 0});
    const AlignTarget wide = alignTarget(pattern({60, 10}, 3), {0, 0});
    struct Row {
        const AlignTarget* target;
        int scale;
        cv::Rect window;
    };
    // The 2-pixel template rounds to nothing at a quarter. The 60-pixel one is wider than its
    // 40-pixel window, and extending the window only adds height.
    const Row rows[] = {{&tiny, 4, cv::Rect(0, 0, 400, 400)}, {&wide, 1, cv::Rect(20, 80, 40, 20)}};
    for (const Row& row : rows) {
        TargetRef ref(row.target, 0);
        ref.searchRect = row.window;
        cv::Point loc(3, 3);
        double score = 0.7;
        cv::Mat scoreMap;
        EXPECT_NO_THROW(matchTopmostTarget(scene, ref, loc, score, scoreMap, row.scale));
        // Here the outputs are overwritten with zeros, unlike a window outside the image, which
        // leaves them alone.
        EXPECT_EQ(score, 0.0);
        EXPECT_EQ(loc, cv::Point(0, 0));
    }
}

// ---- matchPyramidTarget ----------------------------------------------------

TEST(MatchPyramidTarget, CoarseToFineFindsTheExactLocation) {
    const cv::Mat templ = pattern({48, 40}, 21);
    cv::Mat scene = noiseScene({500, 400}, 23);
    paste(scene, templ, {237, 151});
    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 1);
    // The template sits at (67, 50) inside this window, which is not a multiple of 4, so the
    // coarse level alone cannot give the exact place.
    ref.searchRect = cv::Rect(170, 101, 203, 150);
    cv::Point loc;
    double score = 0;
    cv::Mat scoreMap;
    matchPyramidTarget(scene, ref, loc, score, scoreMap, false, 1, {4, 1});
    EXPECT_EQ(loc, cv::Point(237, 151));
    EXPECT_GT(score, 0.999);
    // At scale 1 the caller's window stays as given, although the coarse level works on a cut copy
    // of it.
    EXPECT_EQ(ref.searchRect, cv::Rect(170, 101, 203, 150));
    // The first level's map: the window cut to 200 x 148, at a quarter
    // (50 x 37), against the 12 x 10 template.
    EXPECT_EQ(scoreMap.size(), cv::Size(50 - 12 + 1, 37 - 10 + 1));
}

TEST(MatchPyramidTarget, FineWindowSmallerThanTheTemplateKeepsTheCoarseResult) {
    // A 42-pixel template in a 41-pixel window: at a quarter both are 10
    // pixels, so the coarse level matches; the full-resolution window is too
    // small, and the coarse result is returned like a completed match.
    const cv::Mat templ = pattern({42, 42}, 29);
    cv::Mat scene = noiseScene({200, 200}, 31);
    paste(scene, templ, {60, 70});
    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 1);
    // The matcher cuts the window to 40 pixels, a multiple of 4, before reducing it, which leaves
    // exactly one coarse position.
    ref.searchRect = cv::Rect(60, 70, 41, 41);
    cv::Point loc;
    double score = 0;
    cv::Mat scoreMap;
    matchPyramidTarget(scene, ref, loc, score, scoreMap, false, 1, {4, 1});
    EXPECT_EQ(loc, cv::Point(60 + 2, 70 + 2));  // floor((0 + 0.5) * 4) past the window's corner

    cv::Mat smallWindow, smallTempl, expected;
    // Repeats the coarse level by hand. The window gives 10 pixels and the template's 10.5 rounds
    // to 10, so the correlation is a single value, and it must be the score returned.
    cv::resize(scene(cv::Rect(60, 70, 40, 40)), smallWindow, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
    cv::resize(templ, smallTempl, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
    cv::matchTemplate(smallWindow, smallTempl, expected, cv::TM_CCOEFF_NORMED);
    ASSERT_EQ(expected.size(), cv::Size(1, 1));
    EXPECT_NEAR(score, expected.at<float>(0, 0), 1e-6);
}

TEST(MatchPyramidTarget, InvertedPolarityScoresTheNegatedMinimum) {
    const cv::Mat templ = pattern({40, 40}, 37);
    cv::Mat scene = noiseScene({300, 300}, 41, 128, 20);
    paste(scene, 255 - templ, {121, 97});  // dark on bright against bright on dark
    const AlignTarget t = alignTarget(templ, {0, 0});

    TargetRef inverted(&t, 1);
    inverted.searchRect = cv::Rect(80, 60, 140, 120);
    cv::Point loc;
    double score = 0;
    cv::Mat scoreMap;
    // With invert set, the best match is the lowest correlation, and its sign is turned so that a
    // good match still scores near 1.
    matchPyramidTarget(scene, inverted, loc, score, scoreMap, true, 1, {4, 1});
    EXPECT_EQ(loc, cv::Point(121, 97));
    EXPECT_GT(score, 0.99);

    // A new record with the same window, so only the polarity differs between the two runs. The
    // exact negative must not pass as a normal match.
    TargetRef normal(&t, 1);
    normal.searchRect = cv::Rect(80, 60, 140, 120);
    matchPyramidTarget(scene, normal, loc, score, scoreMap, false, 1, {4, 1});
    EXPECT_LT(score, 0.5);
}

TEST(MatchPyramidTarget, SkippedFirstLevelSearchesAroundTheOrigin) {
    // A 3-pixel window has nothing left at a quarter: that level is skipped
    // and the full-resolution level searches around (0, 0).
    const cv::Mat templ = (cv::Mat_<uchar>(3, 3) << 0, 255, 0, 255, 0, 0, 0, 0, 255);
    cv::Mat scene = noiseScene({50, 50}, 43);
    paste(scene, templ, {20, 30});
    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 1);
    ref.searchRect = cv::Rect(20, 30, 3, 3);
    cv::Point loc;
    double score = 0;
    cv::Mat scoreMap(2, 2, CV_32F, cv::Scalar(7));
    const uchar* before = scoreMap.data;
    matchPyramidTarget(scene, ref, loc, score, scoreMap, false, 1, {4, 1});
    // The origin is relative to the window, so the result is the window's corner (20, 30), and a
    // 3-pixel window admits no other position.
    EXPECT_EQ(loc, cv::Point(20, 30));
    EXPECT_GT(score, 0.999);
    // The map is filled by the first level only; since that level was skipped, the caller's map
    // stays as it was.
    EXPECT_EQ(scoreMap.data, before);
}

TEST(MatchPyramidTarget, TemplateTooSmallForALevelFailsWithScoreZero) {
    const cv::Mat scene = noiseScene({100, 100}, 47);
    const AlignTarget tiny = alignTarget(pattern({2, 2}, 3), {0, 0});
    const AlignTarget empty = alignTarget(cv::Mat(), {0, 0});
    // Two pixels reduce to half a pixel, which rounds to zero, and the empty image has no pixels
    // at any level. Both must end as a failed match without an exception.
    for (const AlignTarget* target : {&tiny, &empty}) {
        TargetRef ref(target, 1);
        ref.searchRect = cv::Rect(10, 20, 60, 60);
        cv::Point loc;
        double score = 0.8;
        cv::Mat scoreMap;
        EXPECT_NO_THROW(matchPyramidTarget(scene, ref, loc, score, scoreMap, false, 1, {4, 1}));
        EXPECT_EQ(score, 0.0);
        // Unlike matchTopmostTarget, which reports (0, 0), this failure reports the window's
        // corner, so callers must judge by the score and not by the location.
        EXPECT_EQ(loc, cv::Point(10, 20));  // the window's corner when no level ran
    }
}

TEST(MatchPyramidTarget, QuarterImageWithOneLevel) {
    // Stage one's form: scale 4, pyramid {4}, the template reduced to a quarter.
    const cv::Mat templ = pattern({64, 64}, 53);
    const cv::Mat small = quarterScene({800, 800}, 59, templ, {320, 480});
    const AlignTarget t = alignTarget(templ, {0, 0});
    TargetRef ref(&t, 2);
    // Given in full-resolution pixels although the image is already reduced; divided by 4 it
    // becomes the (50, 100, 60, 50) checked at the end.
    ref.searchRect = cv::Rect(200, 400, 240, 200);
    cv::Point loc;
    double score = 0;
    cv::Mat scoreMap;
    matchPyramidTarget(small, ref, loc, score, scoreMap, false, 4, {4});
    // (30, 20) in the window, (80, 120) in the quarter image, then * 4 + 2.
    EXPECT_EQ(loc, cv::Point(322, 482));
    EXPECT_GT(score, 0.99);
    EXPECT_EQ(ref.searchRect, cv::Rect(50, 100, 60, 50));
}

// ---- matchCornerTarget -----------------------------------------------------

namespace {

// Sets only the image and the corner number, the parts of the target that these tests vary.
CornerTarget cornerTarget(const cv::Mat& image, int corner) {
    CornerTarget t;
    t.image = image;
    t.corner = corner;
    return t;
}

}  // namespace

TEST(MatchCornerTarget, BlobNearestTheTargetsCornerWins) {
    // Two exact copies whose responses lie at (10, 10) and (100, 80) of the
    // quarter-size score map.
    const cv::Mat templ = pattern({64, 64}, 61);
    cv::Mat scene = noiseScene({640, 480}, 67);
    paste(scene, templ, {40, 40});
    paste(scene, templ, {400, 320});
    struct Row {
        int corner;
        cv::Point2f expected;
    };
    // The score map is 145 x 105. Its top right (144, 0) is about 91 from (100, 80) and 134 from
    // (10, 10); its bottom left (0, 104) is about 95 from (10, 10) and 103 from (100, 80).
    // Counting corners clockwise from the top left gives these winners.
    const Row rows[] = {{1, {40, 40}}, {2, {400, 320}}, {3, {400, 320}}, {4, {40, 40}}};
    for (const Row& row : rows) {
        cv::Point2f loc(-5, -5);
        const float score = matchCornerTarget(cornerTarget(templ, row.corner), scene, loc, false, false);
        EXPECT_GT(score, 0.99f) << "corner " << row.corner;
        // The placements are multiples of 4, so they fall on whole quarter-size pixels and can be
        // compared exactly. The result has no half-block shift of 2 as in the reduced-image
        // matches above.
        EXPECT_EQ(loc, row.expected) << "corner " << row.corner;
    }
    cv::Point2f loc;
    // Corner 0 names no preferred side, so either of the two equal copies is accepted.
    matchCornerTarget(cornerTarget(templ, 0), scene, loc, false, false);
    EXPECT_TRUE(loc == cv::Point2f(40, 40) || loc == cv::Point2f(400, 320)) << loc;
}

TEST(MatchCornerTarget, StripCoversAQuarterOfTallImagesAndAtLeastTenThousandRows) {
    const cv::Mat templ = pattern({32, 32}, 71);
    struct Row {
        int rows;
        int placedAt;
        bool fromBottom;
        bool found;
    };
    // The strip is the larger of 10000 rows and a quarter of the height, limited to the image. For
    // 60000 rows that is 15000, so the bottom strip starts at row 45000; a template at 44000 ends
    // at 44031 and is missed.
    const Row rows[] = {
        {2000, 1900, false, true},     // the strip is the whole image
        {60000, 14000, false, true},   // the top 15000 rows
        {60000, 16000, false, false},
        {60000, 50000, true, true},    // the bottom 15000 rows
        {60000, 44000, true, false},
    };
    for (const Row& row : rows) {
        cv::Mat scene = noiseScene({48, row.rows}, 73);
        paste(scene, templ, {8, row.placedAt});
        cv::Point2f loc(-1, -1);
        const float score = matchCornerTarget(cornerTarget(templ, 1), scene, loc, row.fromBottom, false);
        if (row.found) {
            EXPECT_GT(score, 0.99f) << row.rows << " rows, placed at " << row.placedAt;
            // The row counts from the top of the whole image even when the strip was taken from
            // the bottom.
            EXPECT_EQ(loc, cv::Point2f(8, static_cast<float>(row.placedAt)));
        } else {
            // Plain noise still has some best match, so only the score tells that the template was
            // not seen; the location is left unchecked.
            EXPECT_LT(score, 0.9f) << row.rows << " rows, placed at " << row.placedAt;
        }
    }
}

TEST(MatchCornerTarget, InvertedPolarityFindsTheNegative) {
    const cv::Mat templ = pattern({64, 64}, 79);
    cv::Mat scene = noiseScene({400, 400}, 83, 128, 20);
    paste(scene, 255 - templ, {200, 120});
    cv::Point2f loc;
    // The last argument selects inverted polarity, so the negative copy scores as high as a normal
    // one. The normal search below must stay under 0.5 on the same scene.
    const float score = matchCornerTarget(cornerTarget(templ, 1), scene, loc, false, true);
    EXPECT_GT(score, 0.99f);
    EXPECT_EQ(loc, cv::Point2f(200, 120));
    cv::Point2f normalLoc;
    EXPECT_LT(matchCornerTarget(cornerTarget(templ, 1), scene, normalLoc, false, false), 0.5f);
}

TEST(MatchCornerTarget, NothingToMatchGivesZeroAndLeavesLocUntouched) {
    const cv::Mat scene = noiseScene({200, 200}, 89);
    struct Row {
        const char* what;
        cv::Mat image;
        cv::Mat templ;
    };
    // A 1-pixel side becomes 0.25 at a quarter and rounds to nothing, which is why the one-row and
    // one-column templates fail despite their 40-pixel length. In the last row the template is
    // wider than the image, 40 against 30.
    const Row rows[] = {
        {"empty template", scene, cv::Mat()},
        {"2 x 2 template", scene, pattern({2, 2}, 1)},
        {"one-row template", scene, cv::Mat(1, 40, CV_8U, cv::Scalar(200))},
        {"one-column template", scene, cv::Mat(40, 1, CV_8U, cv::Scalar(200))},
        {"empty image", cv::Mat(), pattern({32, 32}, 1)},
        {"one-pixel image", cv::Mat(1, 1, CV_8U, cv::Scalar(5)), pattern({32, 32}, 1)},
        {"image smaller than the template", scene(cv::Rect(0, 0, 30, 200)), pattern({40, 40}, 1)},
    };
    for (const Row& row : rows) {
        // Fractional values make any write to loc visible. A caller that ignores the score
        // therefore goes on with whatever loc held before.
        cv::Point2f loc(3.5f, 4.5f);
        float score = -1.f;
        EXPECT_NO_THROW(score = matchCornerTarget(cornerTarget(row.templ, 1), row.image, loc, false, false))
            << row.what;
        EXPECT_EQ(score, 0.f) << row.what;
        EXPECT_EQ(loc, cv::Point2f(3.5f, 4.5f)) << row.what;
    }
}
