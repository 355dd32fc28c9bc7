/*
 * Paints run-encoded components into an 8-bit image by writing straight through a table of row
 * pointers. The public draw calls first check that the record's image fits the board, then hand
 * its buffers to one of two static overloads, one for a whole record and one for selected
 * components; both end in paintRuns, which checks and writes run by run. Erasing is drawing with
 * value 0. The row pointers are taken once, at construction, so the board's matrix must keep its
 * buffer for as long as the object draws.
 */
#include "ZComponent/ZComponentDrawingBoard.h"

#include "foundation/base/ZAssert.h"

#include <cstring>

namespace {

// Records are plain matrices anyone can build, so each run is checked
// against the board before it is painted.
void checkRun(const cv::Size& board, const int* p, const int* q) {
    // With p as the first and q as the last pixel, both inclusive, the lower bounds on p, the
    // upper bounds on q and p <= q together keep both points on the board. The ordering also keeps
    // the length passed to memset at 1 or more.
    Z_Assert(p[0] >= 0 && p[1] >= 0 && q[0] < board.width && q[1] < board.height && p[0] <= q[0] && p[1] <= q[1]);
}

// Paints point rows [begin, end) of a run list.
void paintRuns(const cv::Size& board, std::vector<uchar*>& rowPtrs, const cv::Mat& compPts,
               const cv::Mat& scanFlags, int begin, int end, bool transposed, uchar value) {
    Z_Assert(begin >= 0 && end <= compPts.rows && end <= scanFlags.rows);
    int i = begin;
    while (i < end) {
        const int* p = compPts.ptr<int>(i);
        // A nonzero flag says that the next row holds the run's end; a zero flag marks a single
        // pixel. A nonzero flag on the last row of the range is painted as a single pixel too, so
        // the end point is never read from beyond the range, where the next component's points may
        // begin.
        if (scanFlags.at<uchar>(i) == 0 || i + 1 >= end) {
            checkRun(board, p, p);
            rowPtrs[p[1]][p[0]] = value;
            i += 1;
            continue;
        }
        const int* q = compPts.ptr<int>(i + 1);
        checkRun(board, p, q);
        // A transposed run goes down column p[0] and needs one write per row. Otherwise it lies
        // along row p[1] and is filled in one go: from (3, 5) to (7, 5) that is 7 - 3 + 1 = 5
        // bytes.
        if (transposed) {
            for (int y = p[1]; y <= q[1]; ++y) rowPtrs[y][p[0]] = value;
        } else {
            std::memset(rowPtrs[p[1]] + p[0], value, q[0] - p[0] + 1);
        }
        // Both rows of the pair are used up; the flag of the end point is not looked at.
        i += 2;
    }
}

}  // namespace

ZComponentDrawingBoard::ZComponentDrawingBoard(const cv::Mat& image) : drawingBoard(image) { initRowPtrs(); }

void ZComponentDrawingBoard::initRowPtrs() {
    rowPtrs.resize(drawingBoard.rows);
    for (int i = 0; i < drawingBoard.rows; ++i) rowPtrs[i] = drawingBoard.ptr<uchar>(i);
}

void ZComponentDrawingBoard::checkImageSize(const cv::Size& compDataImageSize, bool transposed) const {
    // A transposed record states its image size with the sides swapped, while its points are
    // already in board coordinates. A size of 640 x 480 therefore needs a board at least 480 wide
    // and 640 high.
    if (transposed) {
        Z_Assert(compDataImageSize.height <= drawingBoard.size().width);
        Z_Assert(compDataImageSize.width <= drawingBoard.size().height);
    } else {
        Z_Assert(compDataImageSize.width <= drawingBoard.size().width);
        Z_Assert(compDataImageSize.height <= drawingBoard.size().height);
    }
}

void ZComponentDrawingBoard::drawComponents(cv::Mat& drawingBoard, std::vector<uchar*>& rowPtrs,
                                            const cv::Mat& compPts, const cv::Mat& scanFlags, bool transposed,
                                            uchar value) {
    // The row pointers are indexed by column in bytes, which matches pixels only on a
    // single-channel 8-bit board.
    Z_Assert(drawingBoard.type() == CV_8U);
    Z_Assert(compPts.empty() || (compPts.type() == CV_32S && compPts.cols == 2));
    paintRuns(drawingBoard.size(), rowPtrs, compPts, scanFlags, 0, scanFlags.rows, transposed, value);
}

void ZComponentDrawingBoard::drawComponents(cv::Mat& drawingBoard, std::vector<uchar*>& rowPtrs,
                                            const cv::Mat& compPts, const cv::Mat& scanFlags,
                                            const cv::Mat& compIdxs, const cv::Mat& indexMask, bool transposed,
                                            uchar value) {
    Z_Assert(drawingBoard.type() == CV_8U);
    // There must be one mask entry per component; when both columns are empty the loop paints
    // nothing.
    Z_Assert(compIdxs.size() == indexMask.size());
    Z_Assert(indexMask.empty() || indexMask.type() == CV_8U);
    Z_Assert(compPts.empty() || (compPts.type() == CV_32S && compPts.cols == 2));
    for (int c = 0; c < compIdxs.rows; ++c) {
        if (indexMask.at<uchar>(c) == 0) continue;
        // Each entry is the end of its component, so a component starts where the one before it
        // ends: with ends 4, 6 and 9, component 1 covers rows 4 and 5.
        const int begin = c == 0 ? 0 : compIdxs.at<int>(c - 1);
        paintRuns(drawingBoard.size(), rowPtrs, compPts, scanFlags, begin, compIdxs.at<int>(c), transposed, value);
    }
}

void ZComponentDrawingBoard::drawComponent(const ZComponentData& compData, uchar value) {
    checkImageSize(compData.getImageSize(), compData.isTransposed());
    drawComponents(drawingBoard, rowPtrs, compData.getCompPts(), compData.getScanFlags(), compData.isTransposed(),
                   value);
}

void ZComponentDrawingBoard::drawComponents(const ZComponentDataArray& compDataArray, uchar value) {
    checkImageSize(compDataArray.getImageSize(), compDataArray.isTransposed());
    drawComponents(drawingBoard, rowPtrs, compDataArray.getCompPts(), compDataArray.getScanFlags(),
                   compDataArray.isTransposed(), value);
}

void ZComponentDrawingBoard::drawComponents(const ZComponentDataArray& compDataArray, cv::Mat indexMask,
                                            uchar value) {
    checkImageSize(compDataArray.getImageSize(), compDataArray.isTransposed());
    drawComponents(drawingBoard, rowPtrs, compDataArray.getCompPts(), compDataArray.getScanFlags(),
                   compDataArray.getCompIdxs(), indexMask, compDataArray.isTransposed(), value);
}

void ZComponentDrawingBoard::drawComponents(const ZComponentDataArray& compDataArray, ZComponentDataArrayMask mask,
                                            uchar value) {
    drawComponents(compDataArray, mask.getMat(), value);
}

// Sets the component's pixels to 0 whatever they held before, including what was painted there for
// other components.
void ZComponentDrawingBoard::eraseComponent(const ZComponentData& compData) { drawComponent(compData, 0); }

void ZComponentDrawingBoard::eraseComponents(const ZComponentDataArray& compDataArray) {
    drawComponents(compDataArray, 0);
}

void ZComponentDrawingBoard::eraseComponents(const ZComponentDataArray& compDataArray, cv::Mat indexMask) {
    drawComponents(compDataArray, indexMask, 0);
}

void ZComponentDrawingBoard::eraseComponents(const ZComponentDataArray& compDataArray, ZComponentDataArrayMask mask) {
    drawComponents(compDataArray, mask, 0);
}
