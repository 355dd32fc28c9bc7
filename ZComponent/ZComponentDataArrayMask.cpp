/*
 * Keeps a per-component selection as a column of bytes together with a count that is worked out
 * only on demand. Construction fixes the column, a raw pointer into it and its length; single
 * entries are then read and written through the pointer, while the operators pass whole columns to
 * OpenCV and wrap the fresh result in a new mask. A count of -1 means unknown: it is filled in by
 * the first query and from then on adjusted by each change made through set().
 */
#include "ZComponent/ZComponentDataArrayMask.h"

#include "foundation/base/ZAssert.h"

namespace {

// The operators report their names with a blank before the symbol.
void checkSameSize(int a, int b, const char* function, int line) {
    // The calling operator passes its own name and line, so the report points there and not at
    // this helper.
    if (a != b) zcv::assertionFailed("this->size() == mask.size()", function, __FILE__, line);
}

}  // namespace

ZComponentDataArrayMask::ZComponentDataArrayMask() : data(nullptr), arraySize(0), selectedCount(-1) {}

ZComponentDataArrayMask::ZComponentDataArrayMask(int size) : data(nullptr), arraySize(0), selectedCount(0) {
    Z_Assert(size > 0);
    indexMask = cv::Mat::zeros(size, 1, CV_8U);
    data = indexMask.data;
    arraySize = size;
}

ZComponentDataArrayMask::ZComponentDataArrayMask(cv::Mat indexMask)
    : data(nullptr), arraySize(0), selectedCount(-1) {
    Z_Assert(indexMask.cols == 1 && indexMask.rows > 0);
    Z_Assert(indexMask.type() == CV_8U);
    this->indexMask = indexMask.isContinuous() ? indexMask : indexMask.clone();
    data = this->indexMask.data;
    arraySize = indexMask.rows;
}

// The count is taken as given, not checked against the column: it must equal the number of nonzero
// entries, or be negative to have them counted on demand.
ZComponentDataArrayMask::ZComponentDataArrayMask(cv::Mat indexMask, int count)
    : ZComponentDataArrayMask(indexMask) {
    selectedCount = count;
}

int ZComponentDataArrayMask::count() const {
    if (selectedCount < 0) selectedCount = arraySize > 0 ? cv::countNonZero(indexMask) : 0;
    return selectedCount;
}

unsigned char ZComponentDataArrayMask::get(int index) const {
    Z_Assert(index >= 0 && index < arraySize);
    return data[index];
}

void ZComponentDataArrayMask::set(int index, unsigned char value) {
    Z_Assert(index >= 0 && index < arraySize);
    // Only a switch between zero and nonzero touches the entry and the count. With 3 selected,
    // set(i, 7) on a clear entry stores 255 and makes it 4; repeating the call changes nothing. An
    // unknown count stays unknown.
    if (data[index] != 0) {
        if (value != 0) return;
        data[index] = 0;
        if (selectedCount >= 0) --selectedCount;
    } else {
        if (value == 0) return;
        data[index] = 255;
        if (selectedCount >= 0) ++selectedCount;
    }
}

ZComponentDataArrayMask ZComponentDataArrayMask::operator-(const ZComponentDataArrayMask& mask) const {
    checkSameSize(size(), mask.size(), "ZComponentDataArrayMask::operator -()", __LINE__);
    if (arraySize == 0) return ZComponentDataArrayMask();
    cv::Mat result;
    // Subtraction of 8-bit values saturates at 0, which makes it a set difference: 255 - 255 and 0
    // - 255 both give 0, and 255 - 0 stays 255.
    cv::subtract(indexMask, mask.indexMask, result);
    return ZComponentDataArrayMask(result);
}

ZComponentDataArrayMask ZComponentDataArrayMask::operator&(const ZComponentDataArrayMask& mask) const {
    checkSameSize(size(), mask.size(), "ZComponentDataArrayMask::operator &()", __LINE__);
    if (arraySize == 0) return ZComponentDataArrayMask();
    cv::Mat result;
    cv::bitwise_and(indexMask, mask.indexMask, result);
    return ZComponentDataArrayMask(result);
}

ZComponentDataArrayMask ZComponentDataArrayMask::operator^(const ZComponentDataArrayMask& mask) const {
    checkSameSize(size(), mask.size(), "ZComponentDataArrayMask::operator ^()", __LINE__);
    if (arraySize == 0) return ZComponentDataArrayMask();
    cv::Mat result;
    cv::bitwise_xor(indexMask, mask.indexMask, result);
    return ZComponentDataArrayMask(result);
}

ZComponentDataArrayMask ZComponentDataArrayMask::operator|(const ZComponentDataArrayMask& mask) const {
    checkSameSize(size(), mask.size(), "ZComponentDataArrayMask::operator |()", __LINE__);
    if (arraySize == 0) return ZComponentDataArrayMask();
    cv::Mat result;
    cv::bitwise_or(indexMask, mask.indexMask, result);
    return ZComponentDataArrayMask(result);
}

ZComponentDataArrayMask ZComponentDataArrayMask::operator+(const ZComponentDataArrayMask& mask) const {
    return *this | mask;
}

ZComponentDataArrayMask ZComponentDataArrayMask::operator~() const {
    if (arraySize == 0) return ZComponentDataArrayMask();
    cv::Mat result;
    cv::bitwise_not(indexMask, result);
    // A known count carries over without a recount, as 3 selected of 10 become 7. This relies on
    // entries being exactly 0 or 255, since the complement of any other value is again nonzero.
    return selectedCount >= 0 ? ZComponentDataArrayMask(result, arraySize - selectedCount)
                              : ZComponentDataArrayMask(result);
}
