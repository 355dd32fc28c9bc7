/*
 * Turns a stage's learned result into a square byte matrix and back. Every encode overload goes
 * through one template that sizes, allocates and then writes the tag, the reference head and the
 * record; every decode overload goes through its mirror, which reads them in that same order.
 * Decoding works on local copies and assigns to the caller's objects only after the last check.
 */
#include "learning/results/ResultBlob.h"

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "learning/results/LearnResultSerializer.h"
#include "learning/results/PCBStatus.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"

#include <algorithm>
#include <cmath>

using S = LearnResultSerializer;

namespace {

// Smallest side whose square holds n bytes: 10 bytes give sqrt 3.16, so side 4 and 6 bytes of
// padding.
int sideFor(std::uint64_t n) { return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))); }

// Sized in one pass, written in a second straight into the zeroed matrix.
template <class R>
cv::Mat encodeBlob(int tag, const PCBOfflineDataRef& ref, const R& result) {
    // Must sum exactly the items serialized below, since the writer gets no end pointer and would
    // run past the matrix.
    const std::uint64_t n = S::serializedSize(tag) + S::serializedSize(ref) + S::serializedSize(result);
    const int side = sideFor(n);
    cv::Mat blob = cv::Mat::zeros(side, side, CV_8UC1);
    S::Byte* cursor = blob.data;
    S::serialize(cursor, tag);
    S::serialize(cursor, ref);
    S::serialize(cursor, result);
    return blob;
}

// The four-byte minimum lets the int32 tag be read without a further length check.
bool isBlobShape(const cv::Mat& blob) {
    return !blob.empty() && blob.dims == 2 && blob.type() == CV_8UC1 && blob.rows == blob.cols && blob.total() >= 4;
}

template <class R>
bool decodeBlob(const cv::Mat& blob, int tag, PCBOfflineDataRef& head, R& result) {
    if (!isBlobShape(blob)) return false;
    // A view into a larger matrix has gaps between its rows; the clone packs them so that one
    // cursor can walk all the bytes.
    const cv::Mat bytes = blob.isContinuous() ? blob : blob.clone();
    const S::Byte* begin = bytes.data;
    const S::Byte* end = begin + bytes.total();
    const S::Byte* cursor = begin;
    int readTag = 0;
    PCBOfflineDataRef readHead;
    // Starts from the caller's record, so fields outside the encoding, such as a group's
    // minificationScale, keep their values.
    R readResult = result;
    if (!S::deserialize(cursor, end, readTag) || readTag != tag) return false;
    if (!S::deserialize(cursor, end, readHead) || !S::deserialize(cursor, end, readResult)) return false;
    const std::uint64_t n = static_cast<std::uint64_t>(cursor - begin);
    // The side must be the one encoding would choose: a 10-byte content passes in a 4 x 4 matrix
    // but not in a 5 x 5 one, even if the rest is zero.
    if (sideFor(n) != blob.rows) return false;
    if (!std::all_of(cursor, end, [](S::Byte b) { return b == 0; })) return false;
    // A status no stage gives (a flipped bit, say) would pass on as the next
    // stage's own.
    if (!isPCBStatus(readResult.status)) return false;
    head.id = readHead.id;
    head.path1 = readHead.path1;
    head.path2 = readHead.path2;
    head.path3 = readHead.path3;
    result = std::move(readResult);
    return true;
}

}  // namespace

cv::Mat ResultBlob::encode(const PCBOfflineDataRef& ref, const StageOneResult& result) {
    return encodeBlob(StageOne, ref, result);
}

cv::Mat ResultBlob::encode(const PCBOfflineDataRef& ref, const StageTwoResult& result) {
    return encodeBlob(StageTwo, ref, result);
}

cv::Mat ResultBlob::encode(const PCBOfflineDataRef& ref, const StageThreeResult& result) {
    return encodeBlob(StageThree, ref, result);
}

int ResultBlob::tagOf(const cv::Mat& blob) {
    if (!isBlobShape(blob)) return 0;
    const cv::Mat bytes = blob.isContinuous() ? blob : blob.clone();
    const S::Byte* cursor = bytes.data;
    int tag = 0;
    S::deserialize(cursor, cursor + 4, tag);
    return tag;
}

bool ResultBlob::decode(const cv::Mat& blob, PCBOfflineDataRef& head, StageOneResult& result) {
    return decodeBlob(blob, StageOne, head, result);
}

bool ResultBlob::decode(const cv::Mat& blob, PCBOfflineDataRef& head, StageTwoResult& result) {
    return decodeBlob(blob, StageTwo, head, result);
}

bool ResultBlob::decode(const cv::Mat& blob, PCBOfflineDataRef& head, StageThreeResult& result) {
    return decodeBlob(blob, StageThree, head, result);
}
