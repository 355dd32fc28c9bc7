#pragma once

#include <opencv2/core.hpp>

class PCBOfflineDataRef;
struct StageOneResult;
struct StageTwoResult;
struct StageThreeResult;

// A stage's learned result as the host receives it: a square CV_8UC1 matrix
// of side ceil(sqrt(N)) used as a byte buffer. Its first N bytes are the
// int32 stage tag (1, 2, 3), the data-set reference head (id, path1, path2,
// path3) and the stage's result record; the rest is zero.
//
// The record is written as it is, status included: each stage keeps its own
// final status in its result, so a blob fetched after a later stage ran
// still carries the status of the stage that produced it.
class ResultBlob {
public:
    enum Tag { StageOne = 1, StageTwo = 2, StageThree = 3 };

    // A new buffer on every call.
    static cv::Mat encode(const PCBOfflineDataRef& ref, const StageOneResult& result);
    static cv::Mat encode(const PCBOfflineDataRef& ref, const StageTwoResult& result);
    static cv::Mat encode(const PCBOfflineDataRef& ref, const StageThreeResult& result);

    // The stage tag of a blob, or 0 when it is not a non-empty square CV_8UC1
    // matrix of at least four bytes.
    static int tagOf(const cv::Mat& blob);

    // Reads a blob of the record's stage into head (id and paths; kind and
    // data set are left alone) and result. False, with both untouched, for
    // anything else: not a square CV_8UC1 matrix, another tag, a head or
    // record that does not read, a status that is no PCBStatus, a side that
    // does not fit the byte count, or non-zero bytes after the record.
    static bool decode(const cv::Mat& blob, PCBOfflineDataRef& head, StageOneResult& result);
    static bool decode(const cv::Mat& blob, PCBOfflineDataRef& head, StageTwoResult& result);
    static bool decode(const cv::Mat& blob, PCBOfflineDataRef& head, StageThreeResult& result);
};
