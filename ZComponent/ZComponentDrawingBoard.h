#pragma once

#include "ZComponent/ZComponentData.h"
#include "ZComponent/ZComponentDataArray.h"
#include "ZComponent/ZComponentDataArrayMask.h"

#include <opencv2/core.hpp>

#include <vector>

// Paints the runs of component records into a CV_8U image that it shares
// with the caller: painting changes the caller's pixels. Erasing paints 0.
// A record must not describe an image larger than the board.
class ZComponentDrawingBoard {
public:
    explicit ZComponentDrawingBoard(const cv::Mat& image);

    cv::Mat& getBoard() { return drawingBoard; }

    void drawComponent(const ZComponentData& compData, uchar value);
    void drawComponents(const ZComponentDataArray& compDataArray, uchar value);
    // Paints the components whose byte in indexMask (a CV_8U column with one
    // entry per component) is not 0.
    void drawComponents(const ZComponentDataArray& compDataArray, cv::Mat indexMask, uchar value);
    void drawComponents(const ZComponentDataArray& compDataArray, ZComponentDataArrayMask mask, uchar value);

    void eraseComponent(const ZComponentData& compData);
    void eraseComponents(const ZComponentDataArray& compDataArray);
    void eraseComponents(const ZComponentDataArray& compDataArray, cv::Mat indexMask);
    void eraseComponents(const ZComponentDataArray& compDataArray, ZComponentDataArrayMask mask);

private:
    void checkImageSize(const cv::Size& compDataImageSize, bool transposed) const;
    static void drawComponents(cv::Mat& board, std::vector<uchar*>& rowPtrs, const cv::Mat& compPts,
                               const cv::Mat& scanFlags, bool transposed, uchar value);
    static void drawComponents(cv::Mat& board, std::vector<uchar*>& rowPtrs, const cv::Mat& compPts,
                               const cv::Mat& scanFlags, const cv::Mat& compIdxs, const cv::Mat& indexMask,
                               bool transposed, uchar value);
    void initRowPtrs();

    cv::Mat drawingBoard;
    std::vector<uchar*> rowPtrs;
};
