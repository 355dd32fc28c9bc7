/*
 * Counts the positions where one byte array exceeds another and subtracts that count from the
 * caller's counter. The public entry picks a kernel on its first call and keeps it. The AVX2
 * kernel takes 32 bytes at a time, then at most one group of 16, and leaves the last bytes to the
 * same scalar loop the fallback uses for everything.
 */
#include "InternalUtils/countRisingBytes.h"

#include <immintrin.h>

namespace zcv {

namespace {

// Positions [i, n) one by one after groups of four.
int countTail(const unsigned char* a, const unsigned char* b, int i, int n) {
    int hits = 0;
    for (; i <= n - 4; i += 4) {
        hits += (b[i] > a[i]) + (b[i + 1] > a[i + 1]) + (b[i + 2] > a[i + 2]) + (b[i + 3] > a[i + 3]);
    }
    for (; i < n; ++i) hits += b[i] > a[i];
    return hits;
}

using Kernel = int (*)(const unsigned char*, const unsigned char*, int*, int);

Kernel chooseKernel() { return hasAvx2() ? countRisingBytesAvx2 : countRisingBytesScalar; }

}  // namespace

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

int countRisingBytesScalar(const unsigned char* a, const unsigned char* b, int* count, int n) {
    if (n <= 0) return 0;
    *count -= countTail(a, b, 0, n);
    return n;
}

// Bytes are widened to 16-bit lanes so a signed compare orders them as
// unsigned; each hit is -1 and madd against ones folds pairs of hits into
// the eight 32-bit accumulator lanes.
__attribute__((target("avx2"))) int countRisingBytesAvx2(const unsigned char* a, const unsigned char* b,
                                                         int* count, int n) {
    if (n <= 0) return 0;
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
    int i = 0;
    // For n = 50 this loop takes 32 bytes, the next step 16 and countTail the last 2. Loads are
    // unaligned, so a and b may start anywhere and may overlap.
    for (; i <= n - 32; i += 32) {
        const __m128i* pa = reinterpret_cast<const __m128i*>(a + i);
        const __m128i* pb = reinterpret_cast<const __m128i*>(b + i);
        const __m256i aLo = _mm256_cvtepu8_epi16(_mm_loadu_si128(pa));
        const __m256i aHi = _mm256_cvtepu8_epi16(_mm_loadu_si128(pa + 1));
        const __m256i bLo = _mm256_cvtepu8_epi16(_mm_loadu_si128(pb));
        const __m256i bHi = _mm256_cvtepu8_epi16(_mm_loadu_si128(pb + 1));
        // As signed bytes, 200 would read as -56 and lose to 100; two hits in a pair add -2 to
        // their lane.
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_cmpgt_epi16(bLo, aLo), ones));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_cmpgt_epi16(bHi, aHi), ones));
    }
    if (i <= n - 16) {
        const __m256i aLo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i bLo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_cmpgt_epi16(bLo, aLo), ones));
        i += 16;
    }
    // Folds eight lanes to four, two and one by adding swapped halves. The total is minus the
    // number of hits, so adding it lowers *count.
    const __m128i sum4 = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    const __m128i sum2 = _mm_add_epi32(sum4, _mm_shuffle_epi32(sum4, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i sum1 = _mm_add_epi32(sum2, _mm_shuffle_epi32(sum2, _MM_SHUFFLE(2, 3, 0, 1)));
    *count += _mm_cvtsi128_si32(sum1);
    *count -= countTail(a, b, i, n);
    return n;
}

int countRisingBytes(const unsigned char* a, const unsigned char* b, int* count, int n) {
    // Initialised once, even when several threads make the first call together.
    static const Kernel kernel = chooseKernel();
    return kernel(a, b, count, n);
}

}  // namespace zcv
