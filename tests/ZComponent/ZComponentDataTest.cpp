/*
 * Checks component records, the arrays that hold them and the masks that select from them, using
 * hand-worked values and slow reference versions. Arrays are built from known shapes, asked for a
 * filtered array or a mask, and the chosen indices are compared with those found by direct
 * counting or sorting. For count limits, bruteThreshold turns the limit into a threshold and
 * firstPassing keeps the earliest values that reach it. Failed preconditions are matched by
 * expression text and function name, so rewording an assertion or renaming its method means
 * changing these tests too.
 */
#include "ZComponent/ZComponentData.h"
#include "ZComponent/ZComponentDataArray.h"
#include "ZComponent/ZComponentDataArrayMask.h"

#include "tests/ZComponent/ComponentTestUtil.h"

#include "tests/support/ExpectZAssert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <numeric>

namespace {


// Threshold of a count limit, by counting values below each candidate bin.
int bruteThreshold(const std::vector<float>& values, int floorValue, int maxCount) {
    const double n = static_cast<double>(values.size());
    // p is the share of values that must fall below the threshold; it is held at 0 when the limit
    // exceeds the count. For {5, 9, 9, 3, 12, 1, 7} and a limit of 3, p = 4/7. Four values are
    // below 8, so q = 7 and the threshold is 8, which keeps 9, 9 and 12. With a limit of 2 the
    // tied nines both fall below, the threshold becomes 10 and just 12 is kept. values must not be
    // empty, since n is a divisor.
    const double p = std::max(0.0, 1.0 - maxCount / n);
    // Stays in force when too many values lie at 10000 or above for any bin to reach p; the
    // threshold is then at least 10000.
    int q = 9999;
    for (int j = 0; j < 10000; ++j) {
        const double below = static_cast<double>(
            std::count_if(values.begin(), values.end(), [&](float v) { return v >= 0 && v < j + 1; }));
        if (below / n >= p) {
            q = j;
            break;
        }
    }
    return std::max(q + 1, floorValue);
}

// Keeps the earliest values that pass, not the largest, and returns their indices in ascending
// order. The limit is tested before each value, so a maxCount of 0 keeps nothing.
std::vector<int> firstPassing(const std::vector<float>& values, int threshold, int maxCount) {
    std::vector<int> kept;
    for (size_t i = 0; i < values.size() && static_cast<int>(kept.size()) < maxCount; ++i)
        if (values[i] >= threshold) kept.push_back(static_cast<int>(i));
    return kept;
}

std::vector<int> areasOf(const ZComponentDataArray& a) {
    std::vector<int> out;
    for (int i = 0; i < a.size(); ++i) out.push_back(a.getCompAreas().at<int>(i));
    return out;
}

std::vector<int> pick(const std::vector<int>& values, const std::vector<int>& idx) {
    std::vector<int> out;
    for (int i : idx) out.push_back(values[i]);
    return out;
}

// The upper bound of cv::RNG::uniform is exclusive, so areas run from 1 to high - 1 and an area of
// 0 cannot occur.
std::vector<int> randomAreas(int n, int high, unsigned seed) {
    cv::RNG rng(seed);
    std::vector<int> v(n);
    for (int& a : v) a = rng.uniform(1, high);
    return v;
}

}  // namespace

TEST(ZComponentData, ConstructionAndQueries) {
    const ZComponentData none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.isTransposed());
    EXPECT_EQ(none.getArea(), 0);
    EXPECT_EQ(none.getImageSize(), cv::Size(0, 0));

    // A run from (2, 3) to (5, 3) and the lone pixel (4, 4): 4 + 1 = 5 pixels, covering columns
    // 2..5 and rows 3..4.
    cv::Mat pts = (cv::Mat_<int>(3, 2) << 2, 3, 5, 3, 4, 4);
    cv::Mat flags = (cv::Mat_<uchar>(3, 1) << 1, 0, 0);
    ZComponentData d(cv::Size(10, 8), pts, flags, 5, false);
    EXPECT_FALSE(d.isEmpty());
    EXPECT_EQ(d.getArea(), 5);
    EXPECT_EQ(d.getBoundingRect(), cv::Rect(2, 3, 4, 2));
    // The rotated box is measured between point coordinates, 5 - 2 by 4 - 3, whereas the upright
    // one counts whole pixels, 4 x 2. The wide tolerance allows for how the box is fitted.
    EXPECT_NEAR(d.getMinAreaRect().size.area(), 3.0 * 1.0, 1.5);
    // Copies share the points.
    d.getCompPtsCopy().at<int>(0, 0) = 1;
    EXPECT_EQ(pts.at<int>(0, 0), 1);

    expectZAssert([] { ZComponentData(cv::Size(1, 1), cv::Mat(2, 2, CV_32S), cv::Mat(1, 1, CV_8U), 2, false); },
                    "compPts.rows == scanFlags.rows", "ZComponentData::ZComponentData");
}

TEST(ZComponentDataArray, SlicesAndMaxComponent) {
    const ZComponentDataArray a = ctest::arrayOfAreas({5, 9, 9, 3});
    ASSERT_EQ(a.size(), 4);
    EXPECT_FALSE(a.isEmpty());
    // The end indices are 2, 4, 6, 8, so component 2 owns point rows 4 and 5, from the end of
    // component 1 up to its own end. Those rows hold (0, 2) and (8, 2).
    const ZComponentData c2 = a.at(2);
    EXPECT_EQ(c2.getArea(), 9);
    EXPECT_EQ(c2.getCompPts().rows, 2);
    EXPECT_EQ(c2.getCompPts().at<int>(1, 0), 8);
    EXPECT_EQ(c2.getCompPts().at<int>(1, 1), 2);
    // The record is a view into the array's points.
    EXPECT_EQ(c2.getCompPts().ptr<int>(), a.getCompPts().ptr<int>(4));
    EXPECT_EQ(a.getBoundingRect(3), cv::Rect(0, 3, 3, 1));
    EXPECT_EQ(a.getBoundingRects(), (std::vector<cv::Rect>{{0, 0, 5, 1}, {0, 1, 9, 1}, {0, 2, 9, 1}, {0, 3, 3, 1}}));
    EXPECT_EQ(a.getMinAreaRects().size(), 4u);
    EXPECT_EQ(a.getMaxComponent().getCompPts().at<int>(0, 1), 1);  // first of the two largest
    EXPECT_EQ(ctest::selected(a.getMaskOfMaxComponent()), (std::vector<int>{1}));

    expectZAssert([&] { a.at(4); }, "idx >= 0 && idx < compAreas.rows", "ZComponentDataArray::at");
    expectZAssert([&] { a.at(-1); }, "idx >= 0 && idx < compAreas.rows", "ZComponentDataArray::at");
    expectZAssert([&] { a.getBoundingRect(4); }, "index >= 0 && index < this->size()",
                    "ZComponentDataArray::getBoundingRect");
    // A negative index is refused too instead of reading before the buffer.
    expectZAssert([&] { a.getBoundingRect(-1); }, "index >= 0 && index < this->size()",
                    "ZComponentDataArray::getBoundingRect");
    expectZAssert(
        [] { ZComponentDataArray(cv::Size(), cv::Mat(2, 2, CV_32S), cv::Mat(3, 1, CV_8U), cv::Mat(), cv::Mat(), false); },
        "compPts.rows == scanFlags.rows", "ZComponentDataArray::ZComponentDataArray");
    // Empty points and flags agree with 0 rows each, so the first check passes and the one on
    // indices and areas is reached.
    expectZAssert(
        [] { ZComponentDataArray(cv::Size(), cv::Mat(), cv::Mat(), cv::Mat(1, 1, CV_32S), cv::Mat(), false); },
        "compIdxs.rows == compAreas.rows", "ZComponentDataArray::ZComponentDataArray");
}

TEST(ZComponentDataArray, TransposedRecordsKeepImageCoordinates) {
    // Image of 30 columns and 40 rows, stored size (40, 30); one vertical run x = 7, y = 2..35.
    cv::Mat pts = (cv::Mat_<int>(2, 2) << 7, 2, 7, 35);
    cv::Mat flags = (cv::Mat_<uchar>(2, 1) << 1, 0);
    const ZComponentDataArray a(cv::Size(40, 30), pts, flags, (cv::Mat_<int>(1, 1) << 2), (cv::Mat_<int>(1, 1) << 34),
                                true);
    EXPECT_TRUE(a.isTransposed());
    // Both ends of the run count, giving 35 - 2 + 1 = 34 rows. Only the stored image size is
    // swapped; swapping the points too would give (2, 7, 34, 1).
    EXPECT_EQ(a.getBoundingRect(0), cv::Rect(7, 2, 1, 34));
    EXPECT_TRUE(a.at(0).isTransposed());
    EXPECT_EQ(a.at(0).getImageSize(), cv::Size(40, 30));
}

TEST(ZComponentDataArray, DefaultArrayGivesDefaultResults) {
    const ZComponentDataArray a;
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.size(), 0);
    for (const ZComponentDataArray& r : {a.filterByArea(1, 5), a.filterByLength(1, 5), a.filterByMask({})}) {
        EXPECT_TRUE(r.isEmpty());
        EXPECT_EQ(r.getImageSize(), cv::Size(0, 0));
    }
    for (const ZComponentDataArrayMask& m :
         {a.getMaskByArea(1, 5), a.getMaskByArea(cv::Range(1, 5)), a.getMaskByArea(std::vector<cv::Range>{}),
          a.getMaskByLength(1, 4), a.getMaskByAspectRatio(1.0f, 2.0f), a.getMaskOfMaxComponent(),
          a.getMaskOfTopKComponents(3)}) {
        EXPECT_EQ(m.size(), 0);
    }
    EXPECT_TRUE(a.getMaxComponent().isEmpty());
    EXPECT_TRUE(a.getBoundingRects().empty());
    // Arguments are checked even when there is nothing to select from, so a bad ratio or k = 0
    // fails on an empty array instead of returning an empty mask.
    expectZAssert([&] { a.getMaskByAspectRatio(0.5f, 2.0f); }, "minRatio >= 1.0f && maxRatio > minRatio",
                    "ZComponentDataArray::getMaskByAspectRatio");
    expectZAssert([&] { a.getMaskOfTopKComponents(0); }, "k >= 1", "ZComponentDataArray::getMaskOfTopKComponents");
    expectZAssert([&] { a.at(0); }, "idx >= 0 && idx < compAreas.rows", "ZComponentDataArray::at");
}

TEST(ZComponentDataArray, FilterByAreaAgainstBruteForce) {
    const std::vector<int> small = {5, 9, 9, 3, 12, 1, 7};
    const std::vector<int> many = randomAreas(500, 300, 11);
    std::vector<int> huge = randomAreas(50, 30000, 12);  // most above the 10000 bins
    const struct {
        std::vector<int> areas;
        int minArea;
        int maxCount;
    } cases[] = {
        {small, 0, 100}, {small, 6, 100}, {small, 0, 3}, {small, 8, 2}, {small, 0, 1},
        {many, 0, 50},   {many, 100, 50}, {many, 0, 499}, {many, 10, INT_MAX},
        {huge, 0, 5},    {huge, 12000, 3},
    };
    for (const auto& c : cases) {
        const ZComponentDataArray a = ctest::arrayOfAreas(c.areas);
        const std::vector<float> values(c.areas.begin(), c.areas.end());
        const int threshold = bruteThreshold(values, c.minArea, c.maxCount);
        const std::vector<int> kept = firstPassing(values, threshold, c.maxCount);
        const ZComponentDataArray f = a.filterByArea(c.minArea, c.maxCount);
        EXPECT_EQ(areasOf(f), pick(c.areas, kept)) << c.minArea << " " << c.maxCount;
        // The mask and the filter must make the same choice, so both are held against one
        // reference list.
        EXPECT_EQ(ctest::selected(a.getMaskByArea(c.minArea, c.maxCount)), kept) << c.minArea << " " << c.maxCount;
        // Points are copied whole: each kept record decodes to its area.
        for (int i = 0; i < f.size(); ++i) {
            int pixels = 0;
            const ZComponentData d = f.at(i);
            ctest::forEachRunPixel(d.getCompPts(), d.getScanFlags(), 0, d.getCompPts().rows, false,
                                   [&](int, int) { ++pixels; });
            EXPECT_EQ(pixels, d.getArea());
            // arrayOfAreas puts component i on row i, so the row names the source component. This
            // catches points taken from the wrong component even when the areas are equal.
            EXPECT_EQ(d.getBoundingRect().y, kept[i]);
        }
    }
    // Every area past the bins: threshold max(10000, minArea), first maxCount kept.
    const ZComponentDataArray beyond = ctest::arrayOfAreas({20000, 9000, 15000, 12000, 30000});
    // The limit asks for a share of 1 - 2/5 = 0.6 below the threshold, but only 9000 lies within
    // the bins, a share of 0.2. The threshold is therefore 10000, and 20000 and 15000 are the
    // first two to pass; 30000 is the largest but comes too late.
    EXPECT_EQ(areasOf(beyond.filterByArea(0, 2)), (std::vector<int>{20000, 15000}));
    // maxCount at least the count: every component of at least max(1, minArea).
    EXPECT_EQ(areasOf(ctest::arrayOfAreas(small).filterByArea(7, 7)), (std::vector<int>{9, 9, 12, 7}));
}

TEST(ZComponentDataArray, FilterByAreaKeepingNothingKeepsSizeAndOrientation) {
    // A single pixel, which a minimum of 5 rejects. The size and the transposed flag differ from
    // the defaults, so the checks can tell a kept value from a default one.
    cv::Mat pts = (cv::Mat_<int>(1, 2) << 3, 4);
    const ZComponentDataArray a(cv::Size(9, 7), pts, cv::Mat::zeros(1, 1, CV_8U), (cv::Mat_<int>(1, 1) << 1),
                                (cv::Mat_<int>(1, 1) << 1), true);
    const ZComponentDataArray f = a.filterByArea(5, 10);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.getImageSize(), cv::Size(9, 7));
    EXPECT_TRUE(f.isTransposed());
    // The length filter whose prefilter keeps nothing gives a fully default array.
    const ZComponentDataArray l = a.filterByLength(5, 10);
    EXPECT_TRUE(l.isEmpty());
    EXPECT_EQ(l.getImageSize(), cv::Size(0, 0));
    EXPECT_FALSE(l.isTransposed());
}

TEST(ZComponentDataArray, ZeroCountLimitKeepsNothing) {
    const ZComponentDataArray a = ctest::arrayOfAreas({5, 9, 3});
    // A limit of 0 means none, not unlimited: with a minimum of 0 all three components would
    // otherwise pass.
    EXPECT_EQ(a.filterByArea(0, 0).size(), 0);
    EXPECT_EQ(a.getMaskByArea(0, 0).count(), 0);
    EXPECT_EQ(a.filterByLength(0, 0).size(), 0);
    EXPECT_EQ(a.getMaskByLength(0, 0).count(), 0);
}

TEST(ZComponentDataArray, LengthSelectionsAgainstBruteForce) {
    cv::RNG rng(5);
    std::vector<cv::Size> sizes;
    for (int i = 0; i < 120; ++i) sizes.emplace_back(rng.uniform(1, 30), rng.uniform(1, 30));
    const ZComponentDataArray a = ctest::arrayOfRects(sizes);
    const struct {
        int minLength;
        int maxCount;
    } cases[] = {{0, 1000}, {10, 1000}, {0, 10}, {5, 30}, {25, 4}, {1, 1}, {0, 119}};
    for (const auto& c : cases) {
        // Area prefilter (only when the count is far below the size), then lengths.
        const int k = 6 * c.maxCount;
        // 120 / 2.4 = 50, so the prefilter limits the count for maxCount 4 and 1, where k is 24
        // and 6. At maxCount 10, k is 60 and the limit is off.
        const bool tight = sizes.size() / 2.4 > k;
        std::vector<float> areas;
        for (const auto& s : sizes) areas.push_back(static_cast<float>(s.area()));
        // The minimum length also serves as a minimum area. That loses no valid component, because
        // a filled rectangle's area is at least its longer side. The count limit can drop a long
        // thin one, though, so the reference has to repeat this step instead of judging by length
        // alone.
        const std::vector<int> pre = firstPassing(areas, bruteThreshold(areas, c.minLength, tight ? k : INT_MAX),
                                                  tight ? k : INT_MAX);
        std::vector<float> lengths;
        for (int i : pre) lengths.push_back(static_cast<float>(std::max(sizes[i].width, sizes[i].height)));
        const std::vector<int> keptInPre = firstPassing(lengths, bruteThreshold(lengths, c.minLength, c.maxCount), c.maxCount);
        std::vector<int> expected;
        // keptInPre holds positions within the prefiltered list; this maps them back to indices in
        // the full array.
        for (int j : keptInPre) expected.push_back(pre[j]);

        EXPECT_EQ(ctest::selected(a.getMaskByLength(c.minLength, c.maxCount)), expected)
            << c.minLength << " " << c.maxCount;
        const ZComponentDataArray f = a.filterByLength(c.minLength, c.maxCount);
        std::vector<int> expectedAreas;
        for (int i : expected) expectedAreas.push_back(sizes[i].area());
        EXPECT_EQ(areasOf(f), expectedAreas) << c.minLength << " " << c.maxCount;
    }
}

TEST(ZComponentDataArray, RangeAndAspectMasks) {
    const ZComponentDataArray a = ctest::arrayOfAreas({10, 20, 15, 9, 30});
    // Ranges are half-open: 10 and 15 are inside, 20 is not. In the next check 9 falls in the
    // first range, 10 in neither and 30 in the second.
    EXPECT_EQ(ctest::selected(a.getMaskByArea(cv::Range(10, 20))), (std::vector<int>{0, 2}));
    EXPECT_EQ(ctest::selected(a.getMaskByArea(std::vector<cv::Range>{{0, 10}, {25, 31}})), (std::vector<int>{3, 4}));
    EXPECT_EQ(ctest::selected(a.getMaskByArea(std::vector<cv::Range>{})), (std::vector<int>{}));

    const ZComponentDataArray r = ctest::arrayOfRects({{1, 1}, {2, 6}, {6, 2}, {4, 5}});
    // The ratio is the longer side over the shorter, so 2 x 6 and 6 x 2 both give 3, and 4 x 5
    // gives 1.25. The next two checks show that a ratio of exactly 3 is outside when it is the
    // maximum and inside when it is the minimum.
    EXPECT_EQ(ctest::selected(r.getMaskByAspectRatio(1.0f, 1.5f)), (std::vector<int>{0, 3}));
    EXPECT_EQ(ctest::selected(r.getMaskByAspectRatio(1.0f, 3.0f)), (std::vector<int>{0, 3}));
    EXPECT_EQ(ctest::selected(r.getMaskByAspectRatio(3.0f, 3.5f)), (std::vector<int>{1, 2}));
}

TEST(ZComponentDataArray, TopKMasksAgainstSorting) {
    EXPECT_EQ(ctest::selected(ctest::arrayOfAreas({5, 9, 9, 3}).getMaskOfTopKComponents(2)), (std::vector<int>{1, 2}));
    EXPECT_EQ(ctest::selected(ctest::arrayOfAreas({5, 9, 9, 3}).getMaskOfTopKComponents(10)),
              (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ctest::selected(ctest::arrayOfAreas({5, 5, 5}).getMaskOfTopKComponents(1)), (std::vector<int>{0}));
    // A larger area arriving later evicts the highest index among the tied smallest.
    EXPECT_EQ(ctest::selected(ctest::arrayOfAreas({3, 3, 5}).getMaskOfTopKComponents(2)), (std::vector<int>{0, 2}));
    // Indices 0, 1 and 2 fill the three places first. The first 5 evicts index 2, the second
    // evicts index 1, and index 0 remains.
    EXPECT_EQ(ctest::selected(ctest::arrayOfAreas({3, 3, 3, 5, 5}).getMaskOfTopKComponents(3)),
              (std::vector<int>{0, 3, 4}));
    const std::vector<int> areas = randomAreas(300, 40, 9);  // many ties
    const ZComponentDataArray a = ctest::arrayOfAreas(areas);
    for (int k : {1, 7, 50, 299, 300, 1000}) {
        std::vector<int> order(areas.size());
        std::iota(order.begin(), order.end(), 0);
        // A stable sort leaves equal areas in index order, so when k cuts through a group of ties
        // the lowest indices stay. This is the tie rule the mask must follow.
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return areas[x] > areas[y]; });
        order.resize(std::min<size_t>(k, order.size()));
        // Back to index order, because selected lists indices ascending.
        std::sort(order.begin(), order.end());
        const ZComponentDataArrayMask m = a.getMaskOfTopKComponents(k);
        EXPECT_EQ(ctest::selected(m), order) << k;
        EXPECT_EQ(m.count(), static_cast<int>(order.size()));
    }
}

TEST(ZComponentDataArray, FilterByMask) {
    const ZComponentDataArray a = ctest::arrayOfAreas({4, 1, 6, 2});
    ZComponentDataArrayMask m(4);
    m.set(1, 255);
    m.set(2, 255);
    const ZComponentDataArray f = a.filterByMask(m);
    EXPECT_EQ(areasOf(f), (std::vector<int>{1, 6}));
    // The kept components have 1 and 2 point rows, so the end indices are rebuilt as 1 and 3; in
    // the source they were 3 and 5. The points keep their image positions, as the rectangle on row
    // 2 shows.
    EXPECT_EQ(f.getCompIdxs().at<int>(0), 1);
    EXPECT_EQ(f.getCompIdxs().at<int>(1), 3);
    EXPECT_EQ(f.at(1).getBoundingRect(), cv::Rect(0, 2, 6, 1));
    expectZAssert([&] { a.filterByMask(ZComponentDataArrayMask(3)); }, "this->size() == mask.size()",
                    "ZComponentDataArray::filterByMask");
}

TEST(ZComponentDataArrayMask, CountsAndSetRules) {
    ZComponentDataArrayMask m((cv::Mat_<uchar>(4, 1) << 0, 255, 255, 0));
    EXPECT_EQ(m.size(), 4);
    EXPECT_EQ(m.count(), 2);
    const ZComponentDataArrayMask inverse = ~m;
    EXPECT_EQ(ctest::selected(inverse), (std::vector<int>{0, 3}));
    EXPECT_EQ(inverse.count(), 2);
    // Any nonzero value is stored as 255, and the count follows changes of state, not calls.
    // Setting a clear entry takes it from 2 to 3, setting a set one leaves 3, clearing takes it to
    // 2, and clearing a clear entry leaves 2.
    m.set(0, 1);
    EXPECT_EQ(m.get(0), 255);
    EXPECT_EQ(m.count(), 3);
    m.set(1, 7);
    EXPECT_EQ(m.get(1), 255);
    EXPECT_EQ(m.count(), 3);
    m.set(2, 0);
    EXPECT_EQ(m.count(), 2);
    m.set(3, 0);
    EXPECT_EQ(m.count(), 2);
    EXPECT_EQ(ZComponentDataArrayMask(5).count(), 0);
    EXPECT_EQ(ZComponentDataArrayMask((cv::Mat_<uchar>(2, 1) << 255, 255), 1).count(), 1);  // count as given

    expectZAssert([&] { m.get(4); }, "index >= 0 && index < arraySize", "ZComponentDataArrayMask::get");
    expectZAssert([&] { m.set(-1, 0); }, "index >= 0 && index < arraySize", "ZComponentDataArrayMask::set");
    // An explicit size of 0 is refused, although a default-built mask has size 0.
    expectZAssert([] { ZComponentDataArrayMask(0); }, "size > 0", "ZComponentDataArrayMask::ZComponentDataArrayMask");
    expectZAssert([] { ZComponentDataArrayMask(cv::Mat(1, 3, CV_8U)); }, "indexMask.cols == 1 && indexMask.rows > 0",
                    "ZComponentDataArrayMask::ZComponentDataArrayMask");
}

TEST(ZComponentDataArrayMask, SetOperators) {
    // The four entries cover each combination: in both, only in a, only in b, in neither. One pair
    // of masks thus pins down the result of every operator.
    const ZComponentDataArrayMask a((cv::Mat_<uchar>(4, 1) << 255, 255, 0, 0));
    const ZComponentDataArrayMask b((cv::Mat_<uchar>(4, 1) << 255, 0, 255, 0));
    EXPECT_EQ(ctest::selected(a - b), (std::vector<int>{1}));
    EXPECT_EQ(ctest::selected(a & b), (std::vector<int>{0}));
    EXPECT_EQ(ctest::selected(a ^ b), (std::vector<int>{1, 2}));
    EXPECT_EQ(ctest::selected(a | b), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ctest::selected(a + b), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ctest::selected(~a), (std::vector<int>{2, 3}));
    EXPECT_EQ((a | b).count(), 3);
    const ZComponentDataArrayMask c(3);
    // The last entry calls + but expects the name of operator |, so the size check has to be
    // reported from there.
    const struct {
        const char* name;
        std::function<void()> call;
    } mismatched[] = {
        {"ZComponentDataArrayMask::operator -", [&] { a - c; }},
        {"ZComponentDataArrayMask::operator &", [&] { a & c; }},
        {"ZComponentDataArrayMask::operator ^", [&] { a ^ c; }},
        {"ZComponentDataArrayMask::operator |", [&] { a | c; }},
        {"ZComponentDataArrayMask::operator |", [&] { a + c; }},
    };
    for (const auto& m : mismatched) expectZAssert(m.call, "this->size() == mask.size()", m.name);
    // Default masks combine into default masks.
    EXPECT_EQ((ZComponentDataArrayMask() | ZComponentDataArrayMask()).size(), 0);
    EXPECT_EQ((~ZComponentDataArrayMask()).size(), 0);
}

TEST(ZComponentDataArrayMask, ColumnsAreContinuousBytes) {
    // A column cut from a wider matrix is not continuous: entries must still
    // be read at their rows, not at consecutive bytes.
    cv::Mat wide = (cv::Mat_<uchar>(3, 3) << 0, 255, 0, 255, 0, 0, 0, 255, 255);
    const ZComponentDataArrayMask m(wide.col(0));
    EXPECT_EQ(ctest::selected(m), (std::vector<int>{1}));
    EXPECT_EQ(m.getData()[1], 255);
    EXPECT_EQ(m.count(), 1);
    // A continuous column is shared with the caller.
    cv::Mat column = (cv::Mat_<uchar>(3, 1) << 0, 0, 0);
    ZComponentDataArrayMask shared(column);
    shared.set(2, 255);
    EXPECT_EQ(column.at<uchar>(2), 255);
    // Other element types would be misread through the byte pointer.
    expectZAssert([] { ZComponentDataArrayMask(cv::Mat(3, 1, CV_32S, cv::Scalar(255))); },
                    "indexMask.type() == CV_8U", "ZComponentDataArrayMask::ZComponentDataArrayMask");
}
