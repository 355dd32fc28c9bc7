/*
 * Labels binary images with ZComponent and checks the records against OpenCV's own labelling,
 * against small images worked out by hand, and against expected exceptions. Most results pass
 * through expectMatchesOpenCV, which decodes the runs back to pixels and looks each one up in
 * OpenCV's label image. The same labelling is reached through plain images, through images that
 * already carry a one-pixel zero border, and through seed points. Bordered inputs are consumed by
 * the call and yield coordinates shifted by (1, 1), so the tests build a fresh one for each
 * labelling. The denoise functions are tested by the pixels they leave in place.
 */
#include "ZComponent/ZComponent.h"

#include "tests/ZComponent/ComponentTestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <tuple>

namespace {

using Box = std::tuple<int, int, int, int, int>;  // area, x, y, width, height

// Checks a labelling against cv::connectedComponentsWithStats: the same
// multiset of (area, bounding box); every record decodes to exactly one
// OpenCV component; records come in order of their first pixel (raster
// order, column-major when transposed) and start at that pixel.
void expectMatchesOpenCV(const ZComponentDataArray& result, const cv::Mat& image, int connectivity,
                         const cv::Range& areaRange, const cv::Point& offset, bool transposed,
                         const std::string& what) {
    SCOPED_TRACE(what);
    cv::Mat labels, stats, centroids;
    // Every value but 4 is treated as 8 here, which agrees with how calcComponents handles 0 and 6
    // in SmallCases.
    const int n = cv::connectedComponentsWithStats(image, labels, stats, centroids, connectivity == 4 ? 4 : 8, CV_32S);
    std::vector<Box> expected;
    // Label 0 is OpenCV's background, so components start at 1.
    for (int l = 1; l < n; ++l) {
        const int area = stats.at<int>(l, cv::CC_STAT_AREA);
        // The range is half open: Range(2, 9) keeps areas 2 to 8.
        if (area < areaRange.start || area >= areaRange.end) continue;
        expected.emplace_back(area, stats.at<int>(l, cv::CC_STAT_LEFT), stats.at<int>(l, cv::CC_STAT_TOP),
                              stats.at<int>(l, cv::CC_STAT_WIDTH), stats.at<int>(l, cv::CC_STAT_HEIGHT));
    }
    // ASSERT leaves only this helper on failure; the calling test goes on with its next case.
    ASSERT_EQ(result.size(), static_cast<int>(expected.size()));
    // An empty result carries no image size or index rows, so the checks below would have nothing
    // valid to read.
    if (expected.empty()) {
        EXPECT_TRUE(result.isEmpty());
        return;
    }
    EXPECT_EQ(result.isTransposed(), transposed);
    // cv::Size takes width first, so a transposed result for 60 rows and 80 columns stores width
    // 60 and height 80.
    const cv::Size stored = transposed ? cv::Size(image.rows, image.cols) : image.size();
    EXPECT_EQ(result.getImageSize(), stored + cv::Size(2 * offset.x, 2 * offset.y));
    // Each entry of getCompIdxs is the end row of that component's points, so the last one must
    // equal the total number of point rows.
    EXPECT_EQ(result.getCompIdxs().at<int>(result.size() - 1), result.getCompPts().rows);

    std::vector<Box> got;
    std::vector<int> seen(n, 0);
    // Lies before any real pixel in both scan orders, so the first record passes the order check.
    cv::Point previousFirst(-1, -1);
    for (int i = 0; i < result.size(); ++i) {
        const ZComponentData d = result.at(i);
        int label = -1;
        int pixels = 0;
        // Runs are decoded in the orientation of the original image even when the record is
        // transposed; only the offset has to be taken off before reading labels.
        ctest::forEachRunPixel(d.getCompPts(), d.getScanFlags(), 0, d.getCompPts().rows, transposed,
                               [&](int x, int y) {
                                   const int l = labels.at<int>(y - offset.y, x - offset.x);
                                   // The first pixel fixes the label and the rest must agree, so a
                                   // record that spans two OpenCV components fails.
                                   if (label < 0) label = l;
                                   EXPECT_EQ(l, label) << "record " << i << " at " << x << "," << y;
                                   ++pixels;
                               });
        // Fails both for a record without pixels, where label is still -1, and for one on
        // background, where it is 0.
        ASSERT_GT(label, 0) << "record " << i;
        // The old count must be 0. Together with equal numbers of components, this pairs records
        // and labels one to one.
        EXPECT_EQ(seen[label]++, 0) << "label " << label << " twice";
        EXPECT_EQ(pixels, d.getArea());
        // Since all pixels share one label, an equal count means that none is missing, unless a
        // pixel was decoded twice.
        EXPECT_EQ(pixels, stats.at<int>(label, cv::CC_STAT_AREA));
        const cv::Rect r = result.getBoundingRect(i) - offset;
        got.emplace_back(d.getArea(), r.x, r.y, r.width, r.height);

        // First pixel of the component in scan order.
        cv::Point first(-1, -1);
        const int outer = transposed ? image.cols : image.rows;
        const int inner = transposed ? image.rows : image.cols;
        // The outer index walks columns when transposed and rows otherwise. The inner break leaves
        // one loop only; the test on first.x ends the other.
        for (int a = 0; a < outer && first.x < 0; ++a)
            for (int b = 0; b < inner; ++b) {
                const cv::Point p = transposed ? cv::Point(a, b) : cv::Point(b, a);
                if (labels.at<int>(p) == label) {
                    first = p;
                    break;
                }
            }
        // The stored start is the left end of the first run, or its top end when transposed, which
        // is where the scan first meets the component.
        const cv::Point start(d.getCompPts().at<int>(0, 0) - offset.x, d.getCompPts().at<int>(0, 1) - offset.y);
        EXPECT_EQ(start, first) << "record " << i;
        // Pairs compare by their first member, so the outer scan coordinate goes first: x when
        // transposed, y otherwise. The strict comparison also rejects a repeated start.
        const bool after = transposed ? std::make_pair(first.x, first.y) > std::make_pair(previousFirst.x, previousFirst.y)
                                      : std::make_pair(first.y, first.x) > std::make_pair(previousFirst.y, previousFirst.x);
        EXPECT_TRUE(after) << "record " << i << " out of scan order";
        previousFirst = first;
    }
    // The two lists may be in different orders, for instance when the scan went by columns, so
    // both are sorted before comparing.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// Builds the input for the extended-image calls: transpose first if asked, then a frame of one
// zero pixel on each side. The result is a new matrix, so consuming it leaves the source image
// intact.
cv::Mat bordered(const cv::Mat& image, bool transposed) {
    cv::Mat src = image;
    if (transposed) {
        // Drops the header shared with image. Otherwise, for a square image, cv::transpose would
        // find a destination of the right size and write over the caller's pixels.
        src = cv::Mat();
        cv::transpose(image, src);
    }
    cv::Mat dst;
    cv::copyMakeBorder(src, dst, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    return dst;
}

}  // namespace

TEST(ZComponent, LabellingMatchesOpenCVOnRandomImages) {
    // Single pixels, single rows and single columns are included because there every pixel lies on
    // the image edge.
    const struct {
        int rows, cols;
    } sizes[] = {{1, 1}, {1, 57}, {61, 1}, {2, 2}, {37, 53}, {64, 64}, {101, 29}};
    const double densities[] = {0.05, 0.3, 0.5, 0.7, 0.95};
    // Raised for each image, so patterns differ between cases but repeat from run to run.
    unsigned seed = 1;
    for (const auto& s : sizes) {
        for (double density : densities) {
            const cv::Mat image = ctest::randomBinary(s.rows, s.cols, density, seed++);
            for (int connectivity : {4, 8}) {
                const std::string what = std::to_string(s.rows) + "x" + std::to_string(s.cols) + " d=" +
                                         std::to_string(density) + " c=" + std::to_string(connectivity);
                ZComponentDataArray automatic;
                ZComponent::calcComponents(automatic, image, 0, connectivity);
                // The labelling picks its own orientation here, so its answer is passed back as
                // the expected one; only the two explicit cases below fix it.
                expectMatchesOpenCV(automatic, image, connectivity, cv::Range(0, INT_MAX), {0, 0},
                                    automatic.isTransposed(), what + " auto");
                for (bool transposed : {false, true}) {
                    ZComponentDataArray ext;
                    // The area range spans everything and the border is built anew for each call,
                    // because the call clears its input.
                    ZComponent::calcComponentsOfExtendedImage(ext, bordered(image, transposed), transposed,
                                                              cv::Range(0, INT_MAX), connectivity);
                    expectMatchesOpenCV(ext, image, connectivity, cv::Range(0, INT_MAX), {1, 1}, transposed,
                                        what + (transposed ? " transposed" : " plain"));
                }
                ZComponentDataArray ranged;
                ZComponent::calcComponents(ranged, image, cv::Range(2, 9), connectivity);
                expectMatchesOpenCV(ranged, image, connectivity, cv::Range(2, 9), {0, 0}, ranged.isTransposed(),
                                    what + " range");
            }
        }
    }
}

TEST(ZComponent, VerticalStructureIsLabelledTransposed) {
    // Teeth stand at x = 2, 6, ..., 78 and start at y = 3. The one at x = 2 has height 50 + 2 and
    // ends at row 54, touching the bar at row 55. The one at x = 14 has height 50, ends at row 52
    // and stays a component of its own. So both joined and separate vertical pieces are covered.
    cv::Mat image(60, 80, CV_8U, cv::Scalar(0));
    for (int x = 2; x < 80; x += 4) image(cv::Rect(x, 3, 1, 50 + x % 7)).setTo(255);
    image(cv::Rect(0, 55, 80, 2)).setTo(255);
    for (int connectivity : {4, 8}) {
        ZComponentDataArray a;
        ZComponent::calcComponents(a, image, 0, connectivity);
        EXPECT_TRUE(a.isTransposed());
        EXPECT_EQ(a.getImageSize(), cv::Size(60, 80));
        expectMatchesOpenCV(a, image, connectivity, cv::Range(0, INT_MAX), {0, 0}, true, "comb");
    }
}

TEST(ZComponent, SmallCases) {
    ZComponentDataArray one;
    ZComponent::calcComponents(one, cv::Mat(1, 1, CV_8U, cv::Scalar(255)), 0, 8);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.getImageSize(), cv::Size(1, 1));
    // A run of one pixel takes a single point with flag 0; a longer one, as below, takes two
    // points with flag 1 on the first.
    EXPECT_EQ(one.getCompPts().rows, 1);
    EXPECT_EQ(one.getCompPts().at<int>(0, 0), 0);
    EXPECT_EQ(one.getCompPts().at<int>(0, 1), 0);
    EXPECT_EQ(one.getScanFlags().at<uchar>(0), 0);
    EXPECT_EQ(one.getCompAreas().at<int>(0), 1);

    ZComponentDataArray run;
    // Pixels x = 1..3 become the points x = 1 and x = 3, so 2 point rows stand for an area of 3.
    ZComponent::calcComponents(run, (cv::Mat_<uchar>(1, 5) << 0, 255, 255, 255, 0), 0, 4);
    ASSERT_EQ(run.size(), 1);
    EXPECT_EQ(run.getCompAreas().at<int>(0), 3);
    EXPECT_EQ(run.getCompPts().rows, 2);
    EXPECT_EQ(run.getCompPts().at<int>(0, 0), 1);
    EXPECT_EQ(run.getCompPts().at<int>(1, 0), 3);
    EXPECT_EQ(run.getScanFlags().at<uchar>(0), 1);

    const cv::Mat diagonal = (cv::Mat_<uchar>(2, 2) << 255, 0, 0, 255);
    // Only 4 keeps the diagonal apart. The value 6 joins it here, although scanLineFillDispatch
    // fills like 4 for the same value.
    const struct {
        int connectivity;
        int expected;
    } diag[] = {{4, 2}, {8, 1}, {6, 1}, {0, 1}};
    for (const auto& c : diag) {
        ZComponentDataArray a;
        ZComponent::calcComponents(a, diagonal, 0, c.connectivity);
        EXPECT_EQ(a.size(), c.expected) << c.connectivity;
    }
}

TEST(ZComponent, AreaRangeAndEmptyResults) {
    cv::Mat image(10, 30, CV_8U, cv::Scalar(0));
    image(cv::Rect(1, 1, 3, 1)).setTo(255);   // 3
    image(cv::Rect(6, 1, 7, 1)).setTo(255);   // 7
    image(cv::Rect(15, 1, 6, 2)).setTo(255);  // 12
    ZComponentDataArray a;
    // Of the areas 3, 7 and 12 only 7 lies in 5..9. The rejected 3 comes first in scan order, so
    // the checks below also show that its points do not stay ahead of the kept ones: the index is
    // 2 and the first x is 6.
    ZComponent::calcComponents(a, image, cv::Range(5, 10), 8);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a.getCompAreas().at<int>(0), 7);
    EXPECT_EQ(a.getCompIdxs().at<int>(0), 2);
    EXPECT_EQ(a.getCompPts().at<int>(0, 0), 6);

    ZComponentDataArray none;
    ZComponent::calcComponents(none, image, cv::Range(20, 30), 8);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.getImageSize(), cv::Size(0, 0));

    // No foreground: the output keeps what it held.
    ZComponentDataArray kept = ctest::arrayOfAreas({4});
    // An image with no foreground must not clear the result, so a caller reusing an array cannot
    // tell this case from its size alone.
    ZComponent::calcComponents(kept, cv::Mat::zeros(5, 5, CV_8U), 0, 8);
    EXPECT_EQ(kept.size(), 1);
    ZComponent::findComponentsContainingSeedPoints(kept, cv::Mat::zeros(5, 5, CV_8U), {{1, 1}}, cv::Range(0, 9), 4);
    EXPECT_EQ(kept.size(), 1);
}

TEST(ZComponent, Preconditions) {
    ZComponentDataArray a;
    // Pairs each call with the function name its exception must carry, so a check raised under
    // another function's name fails the test.
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"ZComponent::calcComponents", [&] { ZComponent::calcComponents(a, cv::Mat(3, 3, CV_16U), 0, 8); }},
        {"ZComponent::calcComponents", [&] { ZComponent::calcComponents(a, cv::Mat(), 0, 8); }},
        {"ZComponent::calcComponentsOfExtendedImage",
         [&] { ZComponent::calcComponentsOfExtendedImage(a, cv::Mat(3, 3, CV_8UC3), 0, 8); }},
        {"ZComponent::findComponentsContainingSeedPoints",
         [&] { ZComponent::findComponentsContainingSeedPoints(a, cv::Mat(3, 3, CV_32F), {}, cv::Range(0, 9), 8); }},
        {"ZComponent::findComponentsContainingSeedPointsOfExtendedImage",
         [&] {
             ZComponent::findComponentsContainingSeedPointsOfExtendedImage(a, cv::Mat(), false, {}, cv::Range(0, 9), 8);
         }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.function;
        } catch (const cv::Exception& e) {
            // -215 is OpenCV's code for a failed assertion, cv::Error::StsAssert.
            EXPECT_EQ(e.code, -215);
            EXPECT_EQ(e.func, c.function);
        }
    }
    ZComponentData d;
    // Kept outside the table because it fills a single record and also compares the text of the
    // failed condition.
    try {
        ZComponent::findComponentContainingSeedPoint(d, cv::Mat(), {0, 0}, cv::Range(0, 9), 8);
        ADD_FAILURE();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.err, "binaryImage.type() == CV_8U && binaryImage.empty() == false");
        EXPECT_EQ(e.func, "ZComponent::findComponentContainingSeedPoint");
    }
    cv::Mat f(3, 3, CV_32F);
    EXPECT_THROW(ZComponent::denoiseComponents(f, 3, 8), cv::Exception);
    EXPECT_THROW(ZComponent::denoiseNonMaxComponents(f, 8), cv::Exception);
    EXPECT_THROW(ZComponent::denoiseNonTopKComponents(f, 1, 8), cv::Exception);
}

TEST(ZComponent, ExtendedImageIsConsumedAndMustHaveAZeroBorder) {
    const cv::Mat image = ctest::randomBinary(20, 30, 0.4, 3);
    cv::Mat ext = bordered(image, false);
    ZComponentDataArray a;
    // Areas 3, 4 and 5 are kept. Everything else is filled as well and then dropped, which is why
    // no foreground remains afterwards.
    ZComponent::calcComponentsOfExtendedImage(a, ext, cv::Range(3, 6), 8);
    EXPECT_EQ(cv::countNonZero(ext), 0);  // rejected components are cleared too
    // 30 + 2 wide and 20 + 2 high: the border counts as part of the stored size.
    EXPECT_EQ(a.getImageSize(), cv::Size(32, 22));
    expectMatchesOpenCV(a, image, 8, cv::Range(3, 6), {1, 1}, false, "extended");

    // The fills rely on the frame; a foreground border would lead them outside the image.
    cv::Mat open = bordered(image, false);
    open.at<uchar>(0, 5) = 255;
    EXPECT_THROW(ZComponent::calcComponentsOfExtendedImage(a, open, 0, 8), cv::Exception);
    // Closes the top edge again so that the right edge is the only fault in the next call.
    open.at<uchar>(0, 5) = 0;
    open.at<uchar>(7, open.cols - 1) = 255;
    EXPECT_THROW(ZComponent::findComponentsContainingSeedPointsOfExtendedImage(a, open, false, {{1, 1}},
                                                                                cv::Range(0, INT_MAX), 8),
                 cv::Exception);
}

TEST(ZComponent, SeedSelection) {
    const std::vector<std::string> rows = {
        "..........",
        "..####....",
        "..####..#.",
        "..####..#.",
        "........#.",
        "##........",
    };
    const cv::Mat image = ctest::imageFromRows(rows);
    const cv::Mat before = image.clone();
    ZComponentDataArray a;
    // Two seeds in the block, one on background, one in the bar, one in the corner piece.
    ZComponent::findComponentsContainingSeedPoints(a, image, {{8, 4}, {0, 0}, {2, 2}, {3, 3}, {1, 5}},
                                                   cv::Range(0, INT_MAX), 4);
    // Results follow the seeds and not the scan: bar 3, block 12, corner piece 2. The background
    // seed adds nothing, and neither does the second seed in the block, since that component has
    // already been taken.
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a.getCompAreas().at<int>(0), 3);
    EXPECT_EQ(a.getCompAreas().at<int>(1), 12);
    EXPECT_EQ(a.getCompAreas().at<int>(2), 2);
    EXPECT_FALSE(a.isTransposed());
    EXPECT_EQ(a.getImageSize(), image.size());
    EXPECT_EQ(a.getBoundingRect(1), cv::Rect(2, 1, 4, 3));
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);  // the input is left alone

    // Seeds outside the image select nothing instead of reading outside it.
    ZComponentDataArray outside;
    // The image is 10 wide and 6 high, so x = 10 and y = 6 are the first values outside. INT_MAX
    // matters because adding even 1 to it, as for a border, would overflow. Only (3, 2) can select
    // something.
    ZComponent::findComponentsContainingSeedPoints(
        outside, image, {{-1, 0}, {10, 2}, {3, 6}, {-5000, 9000}, {INT_MAX, INT_MAX}, {INT_MIN, 0}, {3, 2}},
        cv::Range(0, INT_MAX), 8);
    ASSERT_EQ(outside.size(), 1);
    EXPECT_EQ(outside.getCompAreas().at<int>(0), 12);

    ZComponentDataArray rejected;
    // The first seed reaches the bar, whose area 3 is below 5. The index check then proves that
    // its points were not left in the result.
    ZComponent::findComponentsContainingSeedPoints(rejected, image, {{8, 2}, {2, 1}}, cv::Range(5, 100), 8);
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected.getCompIdxs().at<int>(0), rejected.getCompPts().rows);

    ZComponentDataArray noSeeds;
    ZComponent::findComponentsContainingSeedPoints(noSeeds, image, {}, cv::Range(0, INT_MAX), 8);
    EXPECT_TRUE(noSeeds.isEmpty());

    ZComponentData d;
    // A seeded record starts with the run that holds the seed, here row 2 from x = 2, and not with
    // the component's first pixel in scan order, which is (2, 1).
    ZComponent::findComponentContainingSeedPoint(d, image, {4, 2}, cv::Range(0, INT_MAX), 8);
    EXPECT_EQ(d.getArea(), 12);
    EXPECT_EQ(d.getCompPts().at<int>(0, 0), 2);  // left end of the seed's run
    EXPECT_EQ(d.getCompPts().at<int>(0, 1), 2);
    // d still holds the block from the call before, so a seed on background has to empty it. This
    // differs from the array calls, which keep old content when the image is blank.
    ZComponent::findComponentContainingSeedPoint(d, image, {0, 0}, cv::Range(0, INT_MAX), 8);
    EXPECT_TRUE(d.isEmpty());
    ZComponent::findComponentContainingSeedPoint(d, image, {99, 99}, cv::Range(0, INT_MAX), 8);
    EXPECT_TRUE(d.isEmpty());

    // Seed pass on an extended image clears only what its seeds reach.
    cv::Mat ext = bordered(image, false);
    ZComponentDataArray e;
    // Seeds are given in bordered coordinates: (9, 3) is the top of the bar, which sits at (8, 2)
    // in the plain image.
    ZComponent::findComponentsContainingSeedPointsOfExtendedImage(e, ext, false, {{9, 3}, {-3, 2}, {50, 1}},
                                                                  cv::Range(0, INT_MAX), 8);
    ASSERT_EQ(e.size(), 1);
    // 12 + 3 + 2 = 17 foreground pixels, less the 3 of the bar.
    EXPECT_EQ(cv::countNonZero(ext), 14);
}

TEST(ZComponent, Denoising) {
    cv::Mat image(20, 20, CV_8U, cv::Scalar(0));
    image(cv::Rect(1, 1, 2, 2)).setTo(255);    // 4
    image(cv::Rect(5, 5, 6, 6)).setTo(255);    // 36
    image(cv::Rect(14, 1, 5, 1)).setTo(255);   // 5
    image(cv::Rect(1, 14, 3, 3)).setTo(255);   // 9
    const cv::Mat original = image.clone();

    cv::Mat same = original.clone();
    // A minimum area of 0 removes nothing.
    ZComponent::denoiseComponents(same, 0, 8);
    EXPECT_EQ(cv::norm(same, original, cv::NORM_INF), 0.0);

    cv::Mat small = original.clone();
    // Areas 4 and 5 are below 6 and go; 9 and 36 stay.
    ZComponent::denoiseComponents(small, 6, 8);
    cv::Mat expected = original.clone();
    expected(cv::Rect(1, 1, 2, 2)).setTo(0);
    expected(cv::Rect(14, 1, 5, 1)).setTo(0);
    EXPECT_EQ(cv::norm(small, expected, cv::NORM_INF), 0.0);

    cv::Mat all = original.clone();
    ZComponent::denoiseComponents(all, 1000, 4);
    EXPECT_EQ(cv::countNonZero(all), 0);

    cv::Mat max = original.clone();
    ZComponent::denoiseNonMaxComponents(max, 8);
    EXPECT_EQ(cv::countNonZero(max), 36);
    EXPECT_EQ(cv::countNonZero(max(cv::Rect(5, 5, 6, 6))), 36);

    cv::Mat top2 = original.clone();
    // The two largest are 36 and 9, together 45. Keeping zero components is refused, as checked
    // next.
    ZComponent::denoiseNonTopKComponents(top2, 2, 8);
    EXPECT_EQ(cv::countNonZero(top2), 45);
    EXPECT_THROW(ZComponent::denoiseNonTopKComponents(top2, 0, 8), cv::Exception);

    cv::Mat single(8, 8, CV_8U, cv::Scalar(0));
    single(cv::Rect(2, 2, 3, 3)).setTo(255);
    const cv::Mat singleBefore = single.clone();
    // With a single component, the largest is also the only one, so nothing may be erased.
    ZComponent::denoiseNonMaxComponents(single, 4);
    EXPECT_EQ(cv::norm(single, singleBefore, cv::NORM_INF), 0.0);
    cv::Mat zero = cv::Mat::zeros(5, 5, CV_8U);
    // No component exists to be the largest; the call must cope with that and leave the zeros
    // alone.
    ZComponent::denoiseNonMaxComponents(zero, 8);
    EXPECT_EQ(cv::countNonZero(zero), 0);

    // A vertical comb is labelled transposed; erasing still hits the right pixels.
    cv::Mat comb(40, 40, CV_8U, cv::Scalar(0));
    // Tooth heights are 10 + x % 20 for x = 1, 4, ..., 37. The remainder peaks at x = 19 with
    // height 29, while x = 37 reaches only 27, so the maximum is unique.
    for (int x = 1; x < 40; x += 3) comb(cv::Rect(x, 1, 1, 10 + x % 20)).setTo(255);
    cv::Mat combCopy = comb.clone();
    ZComponent::denoiseNonMaxComponents(combCopy, 8);
    EXPECT_EQ(cv::countNonZero(combCopy), 10 + 19);  // x = 19 holds the longest tooth
    EXPECT_EQ(cv::countNonZero(combCopy.col(19)), 29);

    // A region of interest is changed in place, the rest of the image is not.
    cv::Mat big(30, 30, CV_8U, cv::Scalar(255));
    // roi shares its pixels with big, and its rows do not follow each other directly in memory, so
    // the function has to respect the row step.
    cv::Mat roi = big(cv::Rect(5, 5, 20, 20));
    roi.setTo(0);
    roi(cv::Rect(2, 2, 2, 2)).setTo(255);
    roi(cv::Rect(10, 10, 5, 5)).setTo(255);
    ZComponent::denoiseComponents(roi, 5, 8);
    EXPECT_EQ(cv::countNonZero(roi), 25);
    // The 500 pixels around the region keep their value, and inside it the 5 x 5 square survives
    // while the 2 x 2 one, area 4, is erased.
    EXPECT_EQ(cv::countNonZero(big), 900 - 400 + 25);
}

// Value 1 is the fills' queued mark, so foreground of value 1 is not joined
// across rows: a column of ones splits into one component per pixel, more
// than the component bound of the image allows. The labelling must still
// stay inside its buffers and hand back every one of them.
TEST(ZComponent, ForegroundOfOneStaysInsideTheBuffers) {
    // With 4-connectivity a 40 x 1 column can hold at most 20 separate components of ordinary
    // foreground, yet 40 are expected here. In the 12 x 3 block pixels still join along a row but
    // not down, giving 12 components of 3 pixels.
    const struct {
        const char* name;
        cv::Mat image;
        int connectivity;
        int components;
    } cases[] = {
        {"column of ones, 4-connected", cv::Mat(40, 1, CV_8U, cv::Scalar(1)), 4, 40},
        {"column of ones, 8-connected", cv::Mat(40, 1, CV_8U, cv::Scalar(1)), 8, 40},
        {"block of ones, 8-connected", cv::Mat(12, 3, CV_8U, cv::Scalar(1)), 8, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZComponentDataArray a;
        ZComponent::calcComponents(a, c.image, 0, c.connectivity);
        ASSERT_EQ(a.size(), c.components);
        int area = 0;
        for (int i = 0; i < a.size(); ++i) area += a.at(i).getArea();
        // The areas must add up to the whole foreground, 36 for the block, so components beyond
        // the usual bound are not silently dropped.
        EXPECT_EQ(area, cv::countNonZero(c.image));
        EXPECT_EQ(a.getCompIdxs().at<int>(a.size() - 1), a.getCompPts().rows);
    }
}
