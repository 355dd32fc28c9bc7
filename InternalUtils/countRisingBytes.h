#pragma once

namespace zcv {

// Lowers *count by the number of positions k in [0, n) with b[k] > a[k]
// (unsigned bytes) and returns the number of positions processed (n, or 0
// when n <= 0). Uses 256-bit integer instructions when the processor has
// AVX2, chosen once at run time.
int countRisingBytes(const unsigned char* a, const unsigned char* b, int* count, int n);

// The plain loop; the fallback on processors without AVX2.
int countRisingBytesScalar(const unsigned char* a, const unsigned char* b, int* count, int n);

// The AVX2 version itself; only valid to call when hasAvx2() is true.
int countRisingBytesAvx2(const unsigned char* a, const unsigned char* b, int* count, int n);

bool hasAvx2();

}  // namespace zcv
