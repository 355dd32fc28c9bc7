#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Pixel work of the run-based connected-component labelling.
//
// Working image of a fill: one 8-bit channel reached through a row pointer
// table; 0 is background (or already consumed), 1 marks a queued seed and
// 2..255 is foreground not reached yet. Every reachable pixel lies at least
// one pixel inside a zero frame, so the fills never check bounds. A fill
// sets every pixel of the component it extracts to 0.
//
// Points are written as (x, y) int pairs from slot startIndex on, with one
// flag byte per slot: 1 when the slot and the next are the two ends of one
// run, 0 for a single-pixel run. The flag of a run's second end is written
// as 0 and never read. The seed stack is the caller's, reused across calls
// and grown as needed; it is empty on entry and on return.
namespace zcv {

using RowPtrs = std::vector<unsigned char*>;
using SeedStack = std::vector<cv::Point>;

void scanLineFill4(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                   int startIndex, int* endIdx, cv::Point seed);
void scanLineFill8(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                   int startIndex, int* endIdx, cv::Point seed);
// Same runs, points written as (y, x): over a transposed working image these
// are positions in the untransposed image, with vertical runs.
void scanLineFill4Transposed(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags,
                             int* area, int startIndex, int* endIdx, cv::Point seed);
void scanLineFill8Transposed(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags,
                             int* area, int startIndex, int* endIdx, cv::Point seed);

// scanLineFill8 when connectivity is 8, scanLineFill4 otherwise.
void scanLineFillDispatch(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags, int* area,
                          int startIndex, int* endIdx, cv::Point seed, int connectivity);
void scanLineFillDispatchTransposed(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, unsigned char* flags,
                                    int* area, int startIndex, int* endIdx, cv::Point seed, int connectivity);

// 8-connected fill over vertical runs of the untransposed image; writes the
// two ends (x, y0), (x, y1) of every run (equal for a one-pixel run), no flags.
void scanLineFill8Columns(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, int* area, int startIndex,
                          int* endIdx, cv::Point seed);

// 8-connected fill over horizontal runs whose point slots are its queue: the
// seed and the two ends (x0, y), (x1, y) of every run are stored alike and
// read back in order; a slot whose pixel is still 1 is a seed to expand, any
// other (a run end, already 0) is passed over. Walks along a row stop at
// values of 1 or less, and each run's 8-neighbour windows in the rows above
// and below queue one seed per run they touch. Needs room for three slots
// per run; no flags. The seed stack is not used. A seed on a 0 pixel
// writes nothing (end index = startIndex).
void runFill8(RowPtrs& rowPtrs, int* pts, SeedStack& seedStack, int* area, int startIndex, int* endIdx,
              cv::Point seed);

// Breadth-first 8-neighbour fills that store every pixel; any nonzero pixel
// is foreground. The stored points double as the queue.
void pointFill8(RowPtrs& rowPtrs, cv::Point* pts, int startIndex, int* endIdx, cv::Point seed);
// Also stores with each point the code dx + 4 dy of the step that reached it;
// a point reached straight down (4) looks only at the row below, one reached
// straight up (-4) only at the row above. The seed's code is read as left.
void pointFill8(RowPtrs& rowPtrs, cv::Point* pts, int* codes, int startIndex, int* count, cv::Point seed);
// The vector forms grow the vector when the component does not fit.
void pointFill8(RowPtrs& rowPtrs, std::vector<cv::Point>& pts, int startIndex, int* count, cv::Point seed);
void pointFill8(RowPtrs& rowPtrs, std::vector<cv::Vec2w>& pts, int startIndex, int* count, cv::Vec2w seed);
// As the cv::Point vector form, storing each point less (1, 1): positions in
// the image without its frame.
void pointFill8Shifted(RowPtrs& rowPtrs, std::vector<cv::Point>& pts, int startIndex, int* count,
                       cv::Point seed);

// Upper bound on the number of components that fit in roi.
int maxComponentCount(cv::Rect roi, int connectivity);

// True when the image should be labelled through its transpose: the sampled
// rows show at least 0.025 run starts per pixel and the vertical run starts
// are markedly fewer than the horizontal ones.
bool calcTransposeFlag(cv::Mat bImage);

}  // namespace zcv
