#pragma once

#include "ZPCBAlgorithm/Registration/TargetInitValue.h"
#include "platform/offlinedata/RefTarget.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

// A synthetic panel for registration tests: random blocky binary templates
// (0 background, 255 pattern) at reference resolution, drawn at that
// resolution at known sub-pixel positions, box-downsampled by the scale to the
// online image and overlaid with noise. Positions use edge coordinates (the
// top-left corner of pixel (x, y) is (x, y)), in which downsampling by the
// scale is exact: a target whose template sits at refLoc appears in the online
// image at refLoc / scale + shift.
//
// Header-only so that the benchmarks can use it too.
class SyntheticTargetBoard {
public:
    explicit SyntheticTargetBoard(cv::Size onlineSize, int scale = 2, uint64_t seed = 1)
        : onlineSize_(onlineSize), scale_(scale), rng_(seed) {}

    static cv::Mat texturedTemplate(cv::Size size, cv::RNG& rng) {
        cv::Mat templ = cv::Mat::zeros(size, CV_8U);
        const int blocks = size.area() / 300 + 4;
        for (int b = 0; b < blocks; ++b) {
            const cv::Size block(rng.uniform(size.width / 10 + 2, size.width / 3 + 3),
                                 rng.uniform(size.height / 10 + 2, size.height / 3 + 3));
            const cv::Point tl(rng.uniform(0, size.width - block.width + 1),
                               rng.uniform(0, size.height - block.height + 1));
            cv::rectangle(templ, cv::Rect(tl, block), cv::Scalar(255), cv::FILLED);
        }
        return templ;
    }

    // A new target with a random template of the given side; returns its index.
    int addTarget(cv::Point refLoc, cv::Point2f shift, int side = 64) {
        RefTarget target;
        target.refLoc = refLoc;
        target.templateImage = texturedTemplate(cv::Size(side, side), rng_);
        targets_.push_back(target);
        shifts_.push_back(shift);
        placements_.push_back({static_cast<int>(targets_.size()) - 1, onlineTopLeft(targets_.size() - 1)});
        return static_cast<int>(targets_.size()) - 1;
    }

    // Draws the pattern of target t once more, its top-left at an online position.
    void addCopy(int t, cv::Point2f onlineTopLeft) { placements_.push_back({t, onlineTopLeft}); }

    // Where target t truly lies in the online image (top-left, and centre).
    cv::Point2f onlineTopLeft(size_t t) const {
        return cv::Point2f(targets_[t].refLoc) / static_cast<float>(scale_) + shifts_[t];
    }
    cv::Point2f shift(size_t t) const { return shifts_[t]; }

    const std::vector<RefTarget>& targets() const { return targets_; }

    // Expected positions refLoc / scale + guess, rounded, searched within error.
    std::vector<TargetInitValue> initValues(cv::Point2f guess, cv::Point error) const {
        std::vector<TargetInitValue> values;
        for (const RefTarget& target : targets_) {
            const cv::Point2f loc = cv::Point2f(target.refLoc) / static_cast<float>(scale_) + guess;
            values.emplace_back(cv::Point(cvRound(loc.x), cvRound(loc.y)), error);
        }
        return values;
    }

    cv::Mat render(double noiseSigma = 4.0, int background = 80, int pattern = 200, int edge = 20) const {
        const cv::Size bigSize = onlineSize_ * scale_;
        cv::Mat coverage = cv::Mat::zeros(bigSize, CV_32F);
        for (const Placement& p : placements_) paint(coverage, targets_[p.target].templateImage, p.onlineTopLeft);
        // Conductor edges image dark (their slopes reflect little light): a
        // ring just outside the pattern, which the fine template also models.
        cv::Mat grown, ring;
        cv::dilate(coverage, grown, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
        ring = grown - coverage;
        cv::Mat big = coverage * (pattern - background) - ring * (background - edge) + background;
        cv::Mat online;
        cv::resize(big, online, onlineSize_, 0, 0, cv::INTER_AREA);
        if (noiseSigma > 0) {
            cv::Mat noise(onlineSize_, CV_32F);
            cv::RNG noiseRng(static_cast<uint64_t>(placements_.size()) * 7919u + 17u);
            noiseRng.fill(noise, cv::RNG::NORMAL, 0.0, noiseSigma);
            online += noise;
        }
        cv::Mat image;
        online.convertTo(image, CV_8U);
        return image;
    }

private:
    struct Placement {
        int target;
        cv::Point2f onlineTopLeft;
    };

    // Marks the template's pattern into the reference-resolution coverage map,
    // shifted by its sub-pixel position.
    void paint(cv::Mat& coverage, const cv::Mat& templ, cv::Point2f onlineTopLeft) const {
        const cv::Point2f bigTopLeft = onlineTopLeft * static_cast<float>(scale_);
        const cv::Point whole(static_cast<int>(std::floor(bigTopLeft.x)), static_cast<int>(std::floor(bigTopLeft.y)));
        const cv::Point2f frac = bigTopLeft - cv::Point2f(whole);
        cv::Mat unit, patch;
        templ.convertTo(unit, CV_32F, 1.0 / 255.0);
        const cv::Mat shiftBy = (cv::Mat_<double>(2, 3) << 1, 0, frac.x, 0, 1, frac.y);
        cv::warpAffine(unit, patch, shiftBy, templ.size() + cv::Size(2, 2), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
        const cv::Rect placed(whole, patch.size());
        const cv::Rect clipped = placed & cv::Rect(cv::Point(), coverage.size());
        if (clipped.empty()) return;
        cv::Mat dst = coverage(clipped);
        cv::max(dst, patch(cv::Rect(clipped.tl() - placed.tl(), clipped.size())), dst);
    }

    cv::Size onlineSize_;
    int scale_;
    cv::RNG rng_;
    std::vector<RefTarget> targets_;
    std::vector<cv::Point2f> shifts_;
    std::vector<Placement> placements_;
};
