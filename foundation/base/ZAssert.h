#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace zcv {

// Turns a compiler's pretty function signature ("void Stretching::calibrate(int) const")
// into the qualified name the assertion reports ("Stretching::calibrate"),
// with template arguments dropped.
std::string qualifiedFunctionName(const char* prettyFunction);

// Raises cv::Exception with code cv::Error::StsAssert (-215).
[[noreturn]] void assertionFailed(const char* expression, const char* prettyFunction, const char* file,
                                  int line);

}  // namespace zcv

// Precondition check of the core library, in OpenCV's style but reporting the
// qualified function name (CV_Assert reports only __func__ under GCC).
#define Z_Assert(expr)                                                                  \
    do {                                                                                \
        if (!!(expr)) {                                                                 \
        } else {                                                                        \
            ::zcv::assertionFailed(#expr, __PRETTY_FUNCTION__, __FILE__, __LINE__);     \
        }                                                                               \
    } while (0)
