#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <string>

namespace testsupport {

// Expects call to fail a core-library precondition: code -215 with the
// given expression text and qualified function name.
inline void expectAssertion(const std::function<void()>& call, const std::string& expression,
                            const std::string& function) {
    try {
        call();
        ADD_FAILURE() << "no exception for " << expression;
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, -215);
        EXPECT_EQ(e.err, expression);
        EXPECT_EQ(e.func, function);
    }
}

}  // namespace testsupport
