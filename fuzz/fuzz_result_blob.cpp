// Feeds arbitrary bytes to the result readers: the bounded record reader and
// the blob decoder. Whatever they accept must re-encode to the same length.
#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/results/LearnResultSerializer.h"
#include "pipeline/records/OrvalisResult.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using S = LearnResultSerializer;

template <class T>
void readRecord(const std::uint8_t* data, std::size_t size) {
    T value;
    const std::uint8_t* cursor = data;
    if (!S::deserialize(cursor, data + size, value)) {
        if (cursor != data) std::abort();  // a refused read must not move the cursor
        return;
    }
    if (static_cast<std::uint64_t>(cursor - data) != S::serializedSize(value)) std::abort();
}

template <class T>
void readBlob(const cv::Mat& blob) {
    PCBOfflineDataRef head;
    T result;
    if (!ResultBlob::decode(blob, head, result)) return;
    const cv::Mat again = ResultBlob::encode(head, result);
    if (again.rows != blob.rows) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    switch (data[0] % 5) {
        case 0: readRecord<StageOneResult>(body, bodySize); break;
        case 1: readRecord<StageTwoResult>(body, bodySize); break;
        case 2: readRecord<StageThreeResult>(body, bodySize); break;
        case 3: readRecord<OrvalisResult>(body, bodySize); break;
        default: break;
    }
    // The same bytes as a square blob (its largest square prefix).
    const int side = static_cast<int>(std::sqrt(static_cast<double>(bodySize)));
    if (side > 0) {
        cv::Mat blob(side, side, CV_8UC1);
        std::memcpy(blob.data, body, static_cast<std::size_t>(side) * side);
        readBlob<StageOneResult>(blob);
        readBlob<StageTwoResult>(blob);
        readBlob<StageThreeResult>(blob);
    }
    return 0;
}
