/*
 * Stores many components in common matrices, with the run records of component i in the rows from
 * beginOf(i) to endOf(i). Single components and boxes are read from those rows in place.
 * Selections either pack the kept records into a new array or return a mask with an entry per
 * component. Those with a count limit estimate a threshold from the areas or lengths, then stop in
 * index order when the limit is reached.
 */
#include "ZComponent/ZComponentDataArray.h"

#include "InternalUtils/ZStat.h"
#include "InternalUtils/TopKQueue.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The index travels with the area so that the entries left in the queue can be traced back to mask
// positions.
struct AreaIndex {
    int area;
    int index;
};

// Larger area first: the queue's top is then the smallest area kept. Equal
// areas rank by index, so the heap drops the highest index at the cut and
// the lower indices stay.
struct CompareArea {
    bool operator()(const AreaIndex& a, const AreaIndex& b) const {
        // Indices differ, so no two entries compare as equal: areas 9, 5, 5 at indices 0, 1, 2
        // with room for two keep 0 and 1.
        return a.area != b.area ? a.area > b.area : a.index < b.index;
    }
};

const int histogramBins = 10000;

// Smallest value that keeps about maxCount of the given values (n x 1 CV_32F), never below floorValue.
int thresholdFromCount(const cv::Mat& values, int floorValue, int maxCount) {
    // p is the share of values to drop: 100 values with maxCount 20 give 0.8. If the percentile
    // there is 37.6, q is 37 and the threshold 38, unless floorValue is higher. A maxCount above
    // the number of values would make p negative, hence the clamp to 0. values needs at least one
    // row because of the division.
    double p = 1.0 - static_cast<double>(maxCount) / static_cast<double>(values.rows);
    p = std::max(0.0, p);
    const int q = static_cast<int>(ZStat::percentile(values, p, histogramBins));
    return std::max(q + 1, floorValue);
}

// maxCount for the area prefilter of the length selections.
int prefilterCount(int size, int maxCount) {
    // The factor 6 leaves room for long components of small area, and the comparison keeps the
    // product from overflowing. With maxCount 10, k is 60: 200 components give 83.3, above 60, so
    // 60 is used; 120 give 50, so INT_MAX is returned and the count is not limited.
    const int k = maxCount < INT_MAX / 6 ? 6 * maxCount : INT_MAX;
    return static_cast<double>(size) / 2.4 > static_cast<double>(k) ? k : INT_MAX;
}

}  // namespace

ZComponentDataArray::ZComponentDataArray() : empty(true), transposed(false), imageSize(0, 0) {}

ZComponentDataArray::ZComponentDataArray(cv::Size imageSize, cv::Mat compPts, cv::Mat scanFlags,
                                         cv::Mat compIdxs, cv::Mat compAreas, bool transposed)
    : empty(true), transposed(transposed), imageSize(imageSize) {
    Z_Assert(compPts.rows == scanFlags.rows);
    Z_Assert(compIdxs.rows == compAreas.rows);
    empty = compIdxs.rows == 0;
    this->compPts = compPts;
    this->scanFlags = scanFlags;
    this->compIdxs = compIdxs;
    this->compAreas = compAreas;
}

ZComponentData ZComponentDataArray::at(int idx) const {
    Z_Assert(idx >= 0 && idx < compAreas.rows);
    const cv::Range rows(beginOf(idx), endOf(idx));
    // The record views this array's rows, so changing its points changes them here as well.
    return ZComponentData(imageSize, compPts.rowRange(rows), scanFlags.rowRange(rows), compAreas.at<int>(idx),
                          transposed);
}

// Does no index check, which suits loops that stay in range; getBoundingRect checks before calling
// it.
cv::Rect ZComponentDataArray::boundingRectOf(int i) const {
    return cv::boundingRect(compPts.rowRange(beginOf(i), endOf(i)));
}

cv::Rect ZComponentDataArray::getBoundingRect(int index) const {
    Z_Assert(index >= 0 && index < this->size());
    return boundingRectOf(index);
}

std::vector<cv::Rect> ZComponentDataArray::getBoundingRects() const {
    std::vector<cv::Rect> rects(compIdxs.rows);
    for (int i = 0; i < compIdxs.rows; ++i) rects[i] = boundingRectOf(i);
    return rects;
}

std::vector<cv::RotatedRect> ZComponentDataArray::getMinAreaRects() const {
    std::vector<cv::RotatedRect> rects(compIdxs.rows);
    for (int i = 0; i < compIdxs.rows; ++i) rects[i] = cv::minAreaRect(compPts.rowRange(beginOf(i), endOf(i)));
    return rects;
}

// compAreas is a single column, so the row of its maximum is the component index. There must be at
// least one component; the callers test for that first.
int ZComponentDataArray::maxComponentIndex() const {
    cv::Point max_area_loc;
    cv::minMaxLoc(compAreas, nullptr, nullptr, nullptr, &max_area_loc);
    return max_area_loc.y;
}

ZComponentData ZComponentDataArray::getMaxComponent() const {
    if (size() == 0) return ZComponentData();
    return at(maxComponentIndex());
}

// Packs the components accepted by keep into new matrices, in their old order, and stops after
// maxCount. The matrices are allocated at full size, which no selection can exceed, and the unused
// rows are cut off at the end.
template <class Keep>
ZComponentDataArray ZComponentDataArray::copyComponents(Keep keep, int maxCount) const {
    const int n = compPts.rows;
    const int m = compAreas.rows;
    cv::Mat pts(n, 2, CV_32S);
    cv::Mat flags(n, 1, CV_8U);
    cv::Mat areas(m, 1, CV_32S);
    cv::Mat idxs(m, 1, CV_32S);
    int points = 0;
    int kept = 0;
    for (int i = 0; i < m && kept < maxCount; ++i) {
        if (!keep(i)) continue;
        const int begin = beginOf(i);
        const int count = endOf(i) - begin;
        // Without records, begin may equal the row count and then names no row to point at.
        if (count > 0) {
            // Records are whole rows of a two-column matrix, so a component is one block of 2 *
            // count ints.
            std::memcpy(pts.ptr<int>(points), compPts.ptr<int>(begin), sizeof(int) * 2 * count);
            std::memcpy(flags.ptr<uchar>(points), scanFlags.ptr<uchar>(begin), count);
        }
        points += count;
        areas.at<int>(kept) = compAreas.at<int>(i);
        // End offsets are rebuilt for the packed rows: from components of 4, 2 and 3 records,
        // dropping the second turns the ends 4, 6, 9 into 4, 7.
        idxs.at<int>(kept) = points;
        ++kept;
    }
    return ZComponentDataArray(imageSize, pts.rowRange(0, points), flags.rowRange(0, points),
                               idxs.rowRange(0, kept), areas.rowRange(0, kept), transposed);
}

ZComponentDataArray ZComponentDataArray::filterByArea(int minArea, int maxCount) const {
    if (size() == 0) return ZComponentDataArray();
    cv::Mat f_src_comp_areas;
    compAreas.convertTo(f_src_comp_areas, CV_32F, 1.0, 0.0);
    const int threshold = thresholdFromCount(f_src_comp_areas, minArea, maxCount);
    // The threshold meets maxCount only approximately, so the count is passed on as a hard limit;
    // components at or above the threshold are then taken in index order.
    return copyComponents([&](int i) { return compAreas.at<int>(i) >= threshold; }, maxCount);
}

ZComponentDataArray ZComponentDataArray::filterByLength(int minLength, int maxCount) const {
    if (size() == 0) return ZComponentDataArray();
    // Narrows the candidates by area before any boxes are computed. minLength can serve as the
    // area floor because a connected component 20 pixels long has at least 20 pixels.
    const ZComponentDataArray filtered_data_by_area = filterByArea(minLength, prefilterCount(size(), maxCount));
    const std::vector<cv::Rect> rects = filtered_data_by_area.getBoundingRects();
    // The area filter may have removed everything, and the threshold needs at least one value.
    if (rects.empty()) return ZComponentDataArray();
    cv::Mat src_comp_lengths(static_cast<int>(rects.size()), 1, CV_32F);
    for (size_t i = 0; i < rects.size(); ++i) {
        src_comp_lengths.at<float>(static_cast<int>(i)) = static_cast<float>(std::max(rects[i].width, rects[i].height));
    }
    const int threshold = thresholdFromCount(src_comp_lengths, minLength, maxCount);
    // Here i counts within the prefiltered array, as src_comp_lengths does, and not within this
    // one.
    return filtered_data_by_area.copyComponents(
        [&](int i) { return src_comp_lengths.at<float>(i) >= static_cast<float>(threshold); }, maxCount);
}

ZComponentDataArray ZComponentDataArray::filterByMask(const ZComponentDataArrayMask& mask) const {
    Z_Assert(this->size() == mask.size());
    if (size() == 0) return ZComponentDataArray();
    // INT_MAX lifts the count limit, so the mask alone decides.
    return copyComponents([&](int i) { return mask.get(i) != 0; }, INT_MAX);
}

ZComponentDataArrayMask ZComponentDataArray::getMaskByArea(int minArea, int maxCount) const {
    if (size() == 0) return ZComponentDataArrayMask();
    cv::Mat f_src_comp_areas;
    compAreas.convertTo(f_src_comp_areas, CV_32F, 1.0, 0.0);
    const int threshold = thresholdFromCount(f_src_comp_areas, minArea, maxCount);
    ZComponentDataArrayMask mask(size());
    // Uses the same threshold and the same cut in index order as filterByArea, but copies no
    // records.
    for (int i = 0; i < size() && mask.count() < maxCount; ++i) {
        if (compAreas.at<int>(i) >= threshold) mask.set(i, 255);
    }
    return mask;
}

ZComponentDataArrayMask ZComponentDataArray::getMaskByArea(cv::Range areaRange) const {
    return getMaskByArea(std::vector<cv::Range>{areaRange});
}

ZComponentDataArrayMask ZComponentDataArray::getMaskByArea(const std::vector<cv::Range>& areaRanges) const {
    if (size() == 0) return ZComponentDataArrayMask();
    ZComponentDataArrayMask mask(size());
    for (int i = 0; i < size(); ++i) {
        const int area = compAreas.at<int>(i);
        for (const cv::Range& r : areaRanges) {
            // One matching range is enough, and ends are exclusive: with ranges 1 to 5 and 10 to
            // 20, area 5 stays unmarked and area 10 is marked.
            if (r.start <= area && area < r.end) {
                mask.set(i, 255);
                break;
            }
        }
    }
    return mask;
}

ZComponentDataArrayMask ZComponentDataArray::getMaskByLength(int minLength, int maxCount) const {
    if (size() == 0) return ZComponentDataArrayMask();
    const ZComponentDataArrayMask index_mask_by_minarea = getMaskByArea(minLength, prefilterCount(size(), maxCount));
    // Holds lengths for the prefiltered components only, packed in index order. If the prefilter
    // marks 0, 3 and 4, lengths[1] belongs to component 3.
    std::vector<float> lengths;
    for (int i = 0; i < size(); ++i) {
        if (index_mask_by_minarea.get(i) == 0) continue;
        const cv::Rect rect = boundingRectOf(i);
        lengths.push_back(static_cast<float>(std::max(rect.width, rect.height)));
    }
    ZComponentDataArrayMask mask(size());
    if (lengths.empty()) return mask;
    // A header over the vector's own memory, so lengths must not be resized while it is in use.
    const cv::Mat src_comp_lengths(static_cast<int>(lengths.size()), 1, CV_32F, lengths.data());
    const int threshold = thresholdFromCount(src_comp_lengths, minLength, maxCount);
    int c = 0;
    for (int i = 0; i < size() && mask.count() < maxCount; ++i) {
        if (index_mask_by_minarea.get(i) == 0) continue;
        if (lengths[c] >= static_cast<float>(threshold)) mask.set(i, 255);
        // Advances for every prefiltered component, passed or not; otherwise later components
        // would be compared by the wrong length.
        ++c;
    }
    return mask;
}

ZComponentDataArrayMask ZComponentDataArray::getMaskByAspectRatio(float minRatio, float maxRatio) const {
    // The ratio is long edge over short edge and so at least 1, which makes a lower minRatio
    // pointless.
    Z_Assert(minRatio >= 1.0f && maxRatio > minRatio);
    if (size() == 0) return ZComponentDataArrayMask();
    ZComponentDataArrayMask mask(size());
    const std::vector<cv::Rect> rects = getBoundingRects();
    for (int i = 0; i < size(); ++i) {
        int long_edge = rects[i].height;
        int short_edge = rects[i].width;
        // Makes the ratio independent of orientation: 30 x 10 and 10 x 30 both give 3. The box is
        // axis aligned, so a thin diagonal stroke comes out near 1.
        if (long_edge < short_edge) std::swap(long_edge, short_edge);
        const float ratio = static_cast<float>(long_edge) / static_cast<float>(short_edge);
        if (minRatio <= ratio && ratio < maxRatio) mask.set(i, 255);
    }
    return mask;
}

ZComponentDataArrayMask ZComponentDataArray::getMaskOfMaxComponent() const {
    if (size() == 0) return ZComponentDataArrayMask();
    ZComponentDataArrayMask mask(size());
    mask.set(maxComponentIndex(), 255);
    return mask;
}

ZComponentDataArrayMask ZComponentDataArray::getMaskOfTopKComponents(int k) const {
    Z_Assert(k >= 1);
    if (size() == 0) return ZComponentDataArrayMask();
    // Capping at size() keeps a huge k from asking for more entries than there are components;
    // every component is then marked.
    TopKQueue<AreaIndex, CompareArea> topk_queue(std::min(k, size()));
    for (int i = 0; i < size(); ++i) topk_queue.push(AreaIndex{compAreas.at<int>(i), i});
    const std::vector<AreaIndex> topk_arr = topk_queue.toSortedVector();
    ZComponentDataArrayMask mask(size());
    // The sorted order does not matter here, since the mask records only which indices were kept.
    for (const AreaIndex& e : topk_arr) mask.set(e.index, 255);
    return mask;
}
