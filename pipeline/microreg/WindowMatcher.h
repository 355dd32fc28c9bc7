#pragma once

#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/microreg/MicroRegistrationMatcher.h"
#include "pipeline/microreg/OffsetMatchResult.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

class RegistrationMapper;

// Micro-registers contourized windows against their reference contours and
// feeds the confident ones back into the registration mapper as new targets.
// Two passes, a strict and a lenient one: windows whose translation is
// confident and whose reference contours extend both ways are corrected by
// it and by an affine fit and become targets; every other valid window is
// then re-derived from the improved mapper and refined without a test.
// Corrections that are not finite or move a window corner by more than
// kMaxCorrection pixels are not applied. An exception inside a per-window
// step marks that window invalid.
class WindowMatcher {
public:
    static constexpr float kPassOneScore = 0.7f;
    static constexpr float kPassTwoScore = 0.2f;
    static constexpr float kMinExtentRatio = 0.125f;
    static constexpr float kAffineMinSide = 32.f;
    static constexpr float kUpdateMaxDist = 32.f;
    static constexpr float kMinTargetDist = 192.f;
    static constexpr int kTargetIndexBase = 100000;
    static constexpr float kMaxCorrection = 32.f;

    WindowMatcher() = default;

    // The whole micro registration; the mapper gains the selected windows'
    // centres as targets.
    void match(std::vector<OnlineWinInfo>& windows, RegistrationMapper& mapper);

    // One result per valid window not matched yet.
    void matchOffsets(std::vector<OnlineWinInfo>& windows, std::vector<OffsetMatchResult>& results);
    // Corrects and selects the windows scoring above minScore.
    void selectMatches(std::vector<OnlineWinInfo>& windows, const std::vector<OffsetMatchResult>& results,
                       float minScore, std::vector<size_t>& selectedIds);
    // The affine fit of every selected window. A window whose fit is not
    // sound keeps its transform and leaves the selection.
    void refineAffines(std::vector<OnlineWinInfo>& windows, std::vector<size_t>& selectedIds, bool rebuild);
    // Sets matchPass of the selected windows and makes their targets.
    std::vector<PairedTarget> getPairedTargets(std::vector<OnlineWinInfo>& windows,
                                               const std::vector<size_t>& selectedIds, int pass) const;
    // Drops every target whose reference point lies closer than minDist to
    // that of an existing target.
    static void eraseNearTargets(std::vector<PairedTarget>& targets, const std::vector<PairedTarget>& existing,
                                 float minDist);
    // Re-derives every valid unmatched window from the mapper, then corrects
    // it by a translation and an affine fit.
    void updateWindowTransforms(std::vector<OnlineWinInfo>& windows, const RegistrationMapper& mapper,
                                bool rebuildAfterAffine);

    // onlineCels := onlineContours in window coordinates under the current
    // transform, resampled, with directions and lengths.
    static void rebuildOnlineCels(OnlineWinInfo& window);
    // Finite, and no corner of the window moves by more than kMaxCorrection.
    static bool isSoundCorrection(const cv::Matx23d& correction, const cv::Rect2f& refRect);

    MicroRegistrationMatcher matcher;
    std::vector<int> matched;  // 1 once a pass has selected the window

private:
    void runPass(std::vector<OnlineWinInfo>& windows, RegistrationMapper& mapper, float minScore, int pass,
                 bool rebuildAfterAffine);
    // Marks the windows whose iteration failed invalid and says how many.
    static void reportFailures(std::vector<OnlineWinInfo>& windows, const std::vector<size_t>& positions,
                               const std::vector<char>& failed, const char* step);
    // Returns false, changing nothing, for an unsound correction.
    static bool applyIfSound(WindowTransInfo& trans, const cv::Matx23d& correction);
};
