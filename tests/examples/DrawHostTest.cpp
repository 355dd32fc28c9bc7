#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The draw host run as a host runs it, in a folder of its own.

namespace {

class DrawHost : public ::testing::Test {
protected:
    // The exit status of draw_host with `args` (already quoted), -1 when it did not exit.
    int run(const std::string& args) const {
        const std::string command = std::string("'") + ORV_DRAW_HOST + "' " + args + " >'" +
                                    (dir_ / "out.txt").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static int pixelsOf(const cv::Mat& image, const cv::Vec3b& colour) {
        int n = 0;
        for (auto it = image.begin<cv::Vec3b>(); it != image.end<cv::Vec3b>(); ++it) n += *it == colour;
        return n;
    }

    const TempFolder temp_{"orvalis_draw_host"};
    const fs::path dir_ = temp_.path();
};

}  // namespace

TEST_F(DrawHost, WritesTheResultViewWithWindowsByPassAndMarks) {
    const fs::path png = dir_ / "result.png";
    ASSERT_EQ(run("'" + png.string() + "'"), 0);
    const cv::Mat image = cv::imread(png.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    // The result view's colours: a window of each pass and the defect marks.
    const struct {
        const char* what;
        cv::Vec3b colour;
    } drawn[] = {{"first-pass window", {0, 255, 0}},
                 {"second-pass window", {255, 255, 0}},
                 {"unmatched window", {255, 0, 0}},
                 {"defect mark", {0, 0, 255}}};
    for (const auto& d : drawn) EXPECT_GT(pixelsOf(image, d.colour), 0) << d.what;
}

TEST_F(DrawHost, ExitCodesForBadArgumentsAndUnwritableFile) {
    EXPECT_EQ(run(""), 64);
    EXPECT_EQ(run("a.png b.png"), 64);
    EXPECT_EQ(run("'" + (dir_ / "no-such-folder" / "result.png").string() + "'"), 74);
}
