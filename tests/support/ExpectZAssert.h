#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <string>

// Runs body and checks that it fails a Z_Assert precondition with the given
// expression text and qualified function name.
template <typename Body>
void expectZAssert(Body&& body, const std::string& expression, const std::string& function) {
    try {
        body();
        ADD_FAILURE() << "expected the assertion \"" << expression << "\" in " << function;
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, expression);
        EXPECT_EQ(e.func, function);
    }
}
