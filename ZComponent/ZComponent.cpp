/*
 * Finds connected components by flood filling from nonzero pixels. Calls that take a plain image
 * copy it into one with a zero frame, run a LabellingPass over the copy and shift the points found
 * back by one pixel. Within a pass all fills append to the same buffers, and a component is kept
 * by moving the start offset past its records. The denoise calls label an image first and then
 * erase the unwanted components from it.
 */
#include "ZComponent/ZComponent.h"

#include "ZComponent/Impl/ParallelStripes.h"
#include "ZComponent/Impl/ZComponentImpl.h"
#include "ZComponent/ZComponentDrawingBoard.h"
#include "foundation/base/ZAssert.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using Fill = void (*)(zcv::RowPtrs&, int*, zcv::SeedStack&, unsigned char*, int*, int, int*, cv::Point);

// Chosen once per pass, so the scanning loops need no test of orientation or connectivity.
Fill chooseFill(bool transposed, int connectivity) {
    if (transposed) return connectivity == 4 ? zcv::scanLineFill4Transposed : zcv::scanLineFill8Transposed;
    return connectivity == 4 ? zcv::scanLineFill4 : zcv::scanLineFill8;
}

// The fills rely on the frame to stay inside the image.
bool hasZeroBorder(const cv::Mat& image) {
    return cv::countNonZero(image.row(0)) == 0 && cv::countNonZero(image.row(image.rows - 1)) == 0 &&
           cv::countNonZero(image.col(0)) == 0 && cv::countNonZero(image.col(image.cols - 1)) == 0;
}

// First x in [x, end) with a nonzero byte, or end; eight bytes at a time.
inline int nextNonZero(const unsigned char* row, int x, int end) {
    // A zero word skips eight pixels at once; memcpy allows the read at any alignment. A nonzero
    // word is left to the byte loop, so the result does not depend on byte order. With the first
    // nonzero byte at 13 and x = 1, the word at 1 to 8 is skipped, the word at 9 to 16 stops the
    // loop, and single steps lead from 9 to 13. Fewer than eight remaining bytes also go one by
    // one, so nothing at or after end is read.
    while (x + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, row + x, sizeof(word));
        if (word != 0) break;
        x += 8;
    }
    while (x < end && row[x] == 0) ++x;
    return x;
}

// Buffers and counters of one labelling pass over an extended image.
class LabellingPass {
public:
    // nonZeroCount must be the number of nonzero pixels in image, since it sizes the buffers that
    // the fills write through raw pointers.
    LabellingPass(cv::Mat& image, int nonZeroCount, bool transposed, cv::Range areaRange, int connectivity)
        : image(image), non_zero_count(nonZeroCount), transposed(transposed), areaRange(areaRange), fill(chooseFill(transposed, connectivity)) {
        const cv::Rect roi(1, 1, image.cols - 2, image.rows - 2);
        // Each component holds at least one nonzero pixel, so their count is a second upper bound.
        const int max_comp_num = std::min(zcv::maxComponentCount(roi, connectivity), nonZeroCount);
        // A run of one pixel takes one record and a longer run takes two, so records never
        // outnumber pixels: runs of 1, 2 and 5 pixels need 1 + 2 + 2 = 5 rows for 8 pixels.
        temp_comps.create(nonZeroCount, 2, CV_32S);
        temp_scan_flags.create(nonZeroCount, 1, CV_8U);
        temp_comp_areas.create(max_comp_num, 1, CV_32S);
        temp_comp_idxs.create(max_comp_num, 1, CV_32S);
        row_ptrs.resize(image.rows);
        // These pointers go straight into the image's data, which must stay allocated for as long
        // as the pass runs.
        for (int y = 0; y < image.rows; ++y) row_ptrs[y] = image.ptr<unsigned char>(y);
    }

    void scanAll() {
        const int end = image.cols - 1;
        for (int y = 1; y < image.rows - 1; ++y) {
            const unsigned char* row = row_ptrs[y];
            // A fill clears the pixels it reaches, so a pixel that is still nonzero here belongs
            // to a component not yet visited. The search can therefore go on at x + 1 without a
            // separate visited map.
            for (int x = nextNonZero(row, 1, end); x < end; x = nextNonZero(row, x + 1, end)) {
                fillFrom(cv::Point(x, y));
            }
        }
    }

    // Seeds off the image or on background add nothing.
    void fillFromSeeds(const std::vector<cv::Point>& seeds) {
        for (const cv::Point& p : seeds) {
            if (p.x < 0 || p.y < 0 || p.x >= image.cols || p.y >= image.rows) continue;
            // A second seed in a component already filled reads 0 here, so no component is
            // reported twice.
            if (row_ptrs[p.y][p.x] != 0) fillFrom(p);
        }
    }

    ZComponentDataArray result() const {
        if (comp_count == 0) return ZComponentDataArray();
        // The last kept end offset is also the total number of kept records; anything behind it is
        // left over from a rejected fill or was never written.
        const int e = temp_comp_idxs.at<int>(comp_count - 1);
        // The row ranges are views, not copies. cv::Mat's reference counting keeps their data
        // alive after the pass is destroyed.
        return ZComponentDataArray(image.size(), temp_comps.rowRange(0, e), temp_scan_flags.rowRange(0, e),
                                   temp_comp_idxs.rowRange(0, comp_count), temp_comp_areas.rowRange(0, comp_count),
                                   transposed);
    }

private:
    // Fills one component, with its records placed from start_idx on, and keeps it if its area is
    // in range. A rejected component leaves start_idx alone, so the next fill overwrites its
    // records. For example, with areas 3 to 99 accepted, a component of area 6 with 4 records
    // moves start_idx to 4; the next one, of area 2, is dropped, and the third starts at 4 again.
    // Its pixels are consumed either way.
    void fillFrom(cv::Point seed) {
        int area = 0;
        fill(row_ptrs, temp_comps.ptr<int>(), seeds, temp_scan_flags.ptr<unsigned char>(), &area, start_idx,
             &end_idx, seed);
        if (areaRange.start <= area && area < areaRange.end) {
            if (comp_count == temp_comp_areas.rows) growComponentBuffers();
            temp_comp_areas.at<int>(comp_count) = area;
            temp_comp_idxs.at<int>(comp_count) = end_idx;
            ++comp_count;
            start_idx = end_idx;
        }
    }

    // The component bound holds for foreground of 2 or more. Pixels of value
    // 1 read as already queued and are not joined across rows, so they can
    // split into more components; each still holds a nonzero pixel.
    void growComponentBuffers() {
        // Doubling keeps reallocations few, and the pixel count caps it: with 10 nonzero pixels, 3
        // rows grow to 6 and then to 10. The lower limit of 1 lets a buffer without rows grow too.
        const int rows = std::min(non_zero_count, std::max(1, 2 * temp_comp_areas.rows));
        Z_Assert(rows > comp_count);
        cv::Mat areas(rows, 1, CV_32S), idxs(rows, 1, CV_32S);
        // Growth happens only when the buffers are full, so source and target have the same number
        // of rows and copyTo writes into the new matrix.
        temp_comp_areas.copyTo(areas.rowRange(0, comp_count));
        temp_comp_idxs.copyTo(idxs.rowRange(0, comp_count));
        temp_comp_areas = areas;
        temp_comp_idxs = idxs;
    }

    // A reference, so the caller's matrix has to outlive the pass.
    cv::Mat& image;
    const int non_zero_count;
    const bool transposed;
    const cv::Range areaRange;
    const Fill fill;
    cv::Mat temp_comps;
    cv::Mat temp_scan_flags;
    cv::Mat temp_comp_areas;
    // Entry i is one past the last record of component i; its first record is at entry i - 1, or
    // at 0 for the first component.
    cv::Mat temp_comp_idxs;
    zcv::RowPtrs row_ptrs;
    zcv::SeedStack seeds;
    int comp_count = 0;
    // Records before start_idx belong to kept components. After a rejected fill end_idx lies
    // beyond it, and the rows between are free for reuse.
    int start_idx = 0;
    int end_idx = 0;
};

// Moves a result of the bordered copy back to the coordinates of the image.
void removeBorderOffset(ZComponentDataArray& compDataArray) {
    // An array without components may have the default size 0 x 0, which must not become -2 x -2.
    if (compDataArray.size() == 0) return;
    cv::Mat& pts = compDataArray.getCompPts();
    // The matrix has one channel, so the scalar is taken from the x and the y column alike. The
    // frame is equally wide on all sides, so transposed results need no case of their own.
    pts -= cv::Scalar::all(1);
    compDataArray.setImageSize(compDataArray.getImageSize() - cv::Size(2, 2));
}

// Tests seeds against the unframed image and only then adds the frame offset, so (0, 0) becomes
// (1, 1) and (-1, 4) is dropped. The order is preserved, because it decides the order of the
// components found.
std::vector<cv::Point> toExtendedSeeds(const std::vector<cv::Point>& seedPoints, const cv::Size& size) {
    std::vector<cv::Point> ext_seeds;
    ext_seeds.reserve(seedPoints.size());
    for (const cv::Point& p : seedPoints) {
        if (p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height) ext_seeds.push_back(p + cv::Point(1, 1));
    }
    return ext_seeds;
}

}  // namespace

void ZComponent::calcComponentsOfExtendedImage(ZComponentDataArray& compDataArray, cv::Mat extendedBinaryImage,
                                               bool transposed, cv::Range areaRange, int connectivity) {
    // The scan and the row pointers read one byte per pixel, so no other type will do.
    Z_Assert(extendedBinaryImage.type() == CV_8U && extendedBinaryImage.empty() == false);
    const int non_zero_count = cv::countNonZero(extendedBinaryImage);
    if (non_zero_count == 0) return;
    Z_Assert(hasZeroBorder(extendedBinaryImage));
    LabellingPass pass(extendedBinaryImage, non_zero_count, transposed, areaRange, connectivity);
    pass.scanAll();
    // If areaRange rejects everything, an empty array is stored here, whereas the early return
    // above keeps the caller's old contents.
    compDataArray = pass.result();
}

void ZComponent::calcComponentsOfExtendedImage(ZComponentDataArray& compDataArray, cv::Mat extendedBinaryImage,
                                               cv::Range areaRange, int connectivity) {
    calcComponentsOfExtendedImage(compDataArray, extendedBinaryImage, false, areaRange, connectivity);
}

void ZComponent::calcComponentsOfExtendedImage(ZComponentDataArray& compDataArray, cv::Mat extendedBinaryImage,
                                               int minArea, int connectivity) {
    // The end of a range is exclusive, so areas up to INT_MAX - 1 are accepted.
    calcComponentsOfExtendedImage(compDataArray, extendedBinaryImage, false, cv::Range(minArea, INT_MAX),
                                  connectivity);
}

// Differs from the full pass only in where fills begin. The buffers are still sized for the whole
// foreground, as the seeds may reach all of it.
void ZComponent::findComponentsContainingSeedPointsOfExtendedImage(ZComponentDataArray& compDataArray,
                                                                   cv::Mat extendedBinaryImage, bool transposed,
                                                                   const std::vector<cv::Point>& extSeedPoints,
                                                                   cv::Range areaRange, int connectivity) {
    Z_Assert(extendedBinaryImage.type() == CV_8U && extendedBinaryImage.empty() == false);
    const int non_zero_count = cv::countNonZero(extendedBinaryImage);
    if (non_zero_count == 0) return;
    Z_Assert(hasZeroBorder(extendedBinaryImage));
    LabellingPass pass(extendedBinaryImage, non_zero_count, transposed, areaRange, connectivity);
    pass.fillFromSeeds(extSeedPoints);
    compDataArray = pass.result();
}

void ZComponent::calcComponents(ZComponentDataArray& compDataArray, cv::Mat binaryImage, cv::Range areaRange,
                                int connectivity) {
    Z_Assert(binaryImage.type() == CV_8U && binaryImage.empty() == false);
    if (cv::countNonZero(binaryImage) == 0) return;
    // Transposing turns long column runs into long row runs, which need fewer records. The flag
    // has to go along with the copy, because it selects the matching fills and marks the result as
    // transposed.
    const bool transposed = zcv::calcTransposeFlag(binaryImage);
    // Labelling erases what it visits, so it works on this copy and leaves the caller's pixels
    // intact.
    cv::Mat extended_binary_image =
        transposed ? zcv::parallelTransposeMakeBorder(binaryImage) : zcv::parallelCopyMakeBorder(binaryImage);
    ZComponentDataArray result;
    calcComponentsOfExtendedImage(result, extended_binary_image, transposed, areaRange, connectivity);
    removeBorderOffset(result);
    compDataArray = result;
}

void ZComponent::calcComponents(ZComponentDataArray& compDataArray, cv::Mat binaryImage, int minArea,
                                int connectivity) {
    calcComponents(compDataArray, binaryImage, cv::Range(minArea, INT_MAX), connectivity);
}

void ZComponent::findComponentsContainingSeedPoints(ZComponentDataArray& compDataArray, cv::Mat binaryImage,
                                                    std::vector<cv::Point> seedPoints, cv::Range areaRange,
                                                    int connectivity) {
    Z_Assert(binaryImage.type() == CV_8U && binaryImage.empty() == false);
    if (cv::countNonZero(binaryImage) == 0) return;
    // Always upright, because toExtendedSeeds only shifts the seeds and does not swap x and y.
    cv::Mat extended_binary_image = zcv::parallelCopyMakeBorder(binaryImage);
    ZComponentDataArray result;
    findComponentsContainingSeedPointsOfExtendedImage(result, extended_binary_image, false,
                                                      toExtendedSeeds(seedPoints, binaryImage.size()), areaRange,
                                                      connectivity);
    removeBorderOffset(result);
    compDataArray = result;
}

void ZComponent::findComponentContainingSeedPoint(ZComponentData& compData, cv::Mat binaryImage,
                                                  cv::Point seedPoint, cv::Range areaRange, int connectivity) {
    Z_Assert(binaryImage.type() == CV_8U && binaryImage.empty() == false);
    if (cv::countNonZero(binaryImage) == 0) return;
    cv::Mat extended_binary_image = zcv::parallelCopyMakeBorder(binaryImage);
    ZComponentDataArray result;
    findComponentsContainingSeedPointsOfExtendedImage(result, extended_binary_image, false,
                                                      toExtendedSeeds({seedPoint}, binaryImage.size()), areaRange,
                                                      connectivity);
    removeBorderOffset(result);
    // One seed yields at most one component. It yields none when it lies outside the image, on
    // background, or in a component whose area is out of range, and compData is then reset.
    compData = result.size() > 0 ? result.at(0) : ZComponentData();
}

void ZComponent::denoiseComponents(cv::Mat& binaryImage, int minArea, int connectivity) {
    Z_Assert(binaryImage.type() == CV_8U);
    ZComponentDataArray small;
    // Selects the components to remove, not those to keep: with minArea 10, areas up to 9 are
    // erased and 10 stays.
    calcComponents(small, binaryImage, cv::Range(0, minArea), connectivity);
    ZComponentDrawingBoard drawing_board(binaryImage);
    drawing_board.eraseComponents(small);
}

void ZComponent::denoiseNonMaxComponents(cv::Mat& binaryImage, int connectivity) {
    Z_Assert(binaryImage.type() == CV_8U);
    ZComponentDataArray components;
    // A minimum of 0 lists every component, so the mask below has an entry for each one that might
    // be erased.
    calcComponents(components, binaryImage, 0, connectivity);
    if (components.size() == 0) return;
    ZComponentDrawingBoard drawing_board(binaryImage);
    // The mask marks the component to keep and its complement those to erase. Only one index is
    // marked, so of several equally large components just one survives.
    drawing_board.eraseComponents(components, ~components.getMaskOfMaxComponent());
}

void ZComponent::denoiseNonTopKComponents(cv::Mat& binaryImage, int k, int connectivity) {
    Z_Assert(binaryImage.type() == CV_8U);
    ZComponentDataArray components;
    calcComponents(components, binaryImage, 0, connectivity);
    if (components.size() == 0) return;
    ZComponentDrawingBoard drawing_board(binaryImage);
    // With k at or above the number of components the mask marks them all, and its complement
    // selects nothing to erase.
    drawing_board.eraseComponents(components, ~components.getMaskOfTopKComponents(k));
}
