#pragma once

#include "tests/support/LogLines.h"
#include "tools/board/SyntheticTargetBoard.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Helpers of the alignment tests: scenes with templates pasted at known
// places, and the system log.
namespace aligntest {

// A gray scene of seeded noise around a mid level.
inline cv::Mat noiseScene(cv::Size size, uint64_t seed, double mean = 90, double sigma = 12) {
    cv::Mat scene(size, CV_8U);
    cv::RNG rng(seed);
    rng.fill(scene, cv::RNG::NORMAL, mean, sigma);
    return scene;
}

// A textured binary template (0 and 255) of the given size.
inline cv::Mat pattern(cv::Size size, uint64_t seed) {
    cv::RNG rng(seed);
    return SyntheticTargetBoard::texturedTemplate(size, rng);
}

inline void paste(cv::Mat& scene, const cv::Mat& templ, cv::Point tl) { templ.copyTo(scene(cv::Rect(tl, templ.size()))); }

// The single correlation value of templ over the scene at tl, by OpenCV.
inline double correlationAt(const cv::Mat& scene, const cv::Mat& templ, cv::Point tl) {
    cv::Mat score;
    cv::matchTemplate(scene(cv::Rect(tl, templ.size())), templ, score, cv::TM_CCOEFF_NORMED);
    return score.at<float>(0, 0);
}

inline std::vector<std::string> logLines() { return systemLogLines(); }

// Log records after the first `before` lines with this tag whose message
// starts with text. Other test processes may share the log file, so callers
// count their own records.
inline size_t countLogLines(size_t before, const std::string& tag, const std::string& text) {
    const std::vector<std::string> lines = logLines();
    const std::string needle = "[" + tag + "] " + text;
    size_t found = 0;
    for (size_t i = before; i < lines.size(); ++i) found += lines[i].find(needle) != std::string::npos;
    return found;
}

}  // namespace aligntest
