/*
 * Checks the exception that a failed Z_Assert raises and how a full function signature is cut down
 * to the qualified name it reports. Two small helper types fail their check inside a member
 * function, and a table passes further signatures straight to the shortening function.
 */
#include "foundation/base/ZAssert.h"

#include <gtest/gtest.h>

namespace {

// Sits in an unnamed namespace, which is where the {anonymous} prefix of the expected names comes
// from.
struct Sample {
    static void check(int value) { Z_Assert(value > 0); }
};

template <class T>
struct Holder {
    // T() is 0 for int, so check(0) fails.
    void check(T value) const { Z_Assert(value != T()); }
};

}  // namespace

TEST(ZAssert, FailedCheckRaisesAssertCodeWithQualifiedName) {
    try {
        Sample::check(-1);
        // Reached only when nothing was thrown; without it a check that never fires would pass the
        // test.
        FAIL() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.code, -215);
        EXPECT_EQ(e.err, "value > 0");
        EXPECT_EQ(e.func, "{anonymous}::Sample::check");
        EXPECT_NE(e.file.find("ZAssertTest.cpp"), std::string::npos);
        EXPECT_GT(e.line, 0);
    }
}

TEST(ZAssert, PassingCheckDoesNothing) { EXPECT_NO_THROW(Sample::check(3)); }

TEST(ZAssert, TemplateArgumentsAreDropped) {
    try {
        Holder<int>().check(0);
        FAIL() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.func, "{anonymous}::Holder::check");
    }
}

// The operator() row rules out cutting at the first parenthesis, which would leave only
// Less::operator.
TEST(ZAssert, QualifiedNameTable) {
    const struct {
        const char* pretty;
        const char* expected;
    } cases[] = {
        {"void Stretching::calibrate(const cv::Mat&, int)", "Stretching::calibrate"},
        {"static void ClassPageThreadPool::init()", "ClassPageThreadPool::init"},
        {"cv::Point2f RegistrationMapper::mapRefToOnline(const cv::Point2f&, cv::Mat&) const",
         "RegistrationMapper::mapRefToOnline"},
        {"std::vector<int> zcv::percentiles(const cv::Mat&, std::vector<float>)", "zcv::percentiles"},
        {"void CELs<Pool>::add(const CEL&) [with Pool = ClassPageThreadPool]", "CELs::add"},
        {"bool Less::operator()(int, int) const", "Less::operator()"},
        {"int main()", "main"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zcv::qualifiedFunctionName(c.pretty), c.expected) << c.pretty;
    }
}
