#pragma once

#include "ZPCBAlgorithm/Registration/MatchedTarget.h"
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "ZPCBAlgorithm/Registration/TargetInitValue.h"
#include "platform/offlinedata/RefTarget.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <vector>

// Registers the board's reference targets in the online image: each template
// is searched coarsely on a downscaled copy around its expected position, then
// finely at reference resolution; targets with a weak or ambiguous coarse peak
// are skipped and those whose offset disagrees with their neighbours' are
// dropped. Afterwards the object maps points between the two frames through
// the affine of the best triangle of nearby matched targets.
//
// One registration per object; after it the object is only read, and mapping
// may run from several threads at once.
class Registrator : public RegistratorBase {
public:
    struct Params {
        Params();
        float scale;              // reference-to-online size ratio
        double minMicroThresh;    // lower bound of the fine search's truncation level
        double truncThresh;       // truncation level of the coarse search
        int coarseDownscale;      // extra downscaling of the coarse search
        double peakMargin;        // score margin that defines the peak region
        double minScore;          // minimum best coarse score
        double refPixelSize;      // divisor in the offset filter
        double onlinePixelSize;   // multiplier in the offset filter
        double offsetDistWeight;  // offset tolerance per pixel of neighbour distance
        double offsetThresh;      // largest accepted median offset disagreement (online px)
        cv::Size erodeSize;       // elliptic erosion of the fine template; none when a side <= 0
        double minDistScale;      // floor of the distance divisor in the triangle score
    };

    struct DebugInfo {
        cv::Mat image;       // the online image in BGR with the matched targets drawn
        cv::Mat scoreImage;  // CV_32F, the coarse score maps around the matched targets
    };

    explicit Registrator(const Params& params);

    void registerTargets(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                         const std::vector<TargetInitValue>& targetInitValues, DebugInfo& debugInfo);
    // Expected positions predicted through base, searched within its error.
    void registerTargetsFromBase(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                 const RegistratorBase& base, DebugInfo& debugInfo);
    void registerTargetsFromBase(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                 const RegistratorBase& base);
    void matchRefTargetsToOnlineImage(const cv::Mat& image, const std::vector<RefTarget>& refTargets,
                                      const std::vector<TargetInitValue>& targetInitValues);

    TargetInitValue getTargetInitValue(const RefTarget& target, const RegistratorBase& base) const;
    std::vector<TargetInitValue> getTargetInitValues(const std::vector<RefTarget>& refTargets,
                                                     const RegistratorBase& base) const;

    // One pair per matched target, numbered by its position in the matched list.
    std::vector<PairedTarget> getPairedTargets() const;
    const std::vector<MatchedTarget>& getMatchedTargets() const;
    double getScale() const;

    // Draws into debugInfo only; image is left as it is.
    void drawMatchResult(const cv::Mat& image, DebugInfo& debugInfo) const;

    // refPt / onlinePt on the reference side are at refScale: reference pixels
    // times refScale / scale. Needs three matched targets or more.
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt, double refScale) const;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt, double refScale) const;

    using RegistratorBase::mapOnlineToRef;
    using RegistratorBase::mapRefToOnline;
    cv::Mat mapOnlineToRef(cv::Point2f onlinePt, cv::Point2f& refPt) const override;
    cv::Mat mapRefToOnline(cv::Point2f refPt, cv::Point2f& onlinePt) const override;

    // The online image warped into the reference frame at refScale, cut to refRect.
    cv::Mat getAffineOnlineWindow(const cv::Rect2f& refRect, double refScale) const;

private:
    bool matchTarget(const RefTarget& target, const TargetInitValue& initValue, MatchedTarget& matched) const;
    void matchTargetCoarse(const cv::Mat& image_roi, const cv::Mat& img, cv::Mat& score, double& maxVal,
                           cv::Point& maxLoc, int ds) const;
    bool isUniquePeak(const cv::Mat& score, cv::Size size, float thresh) const;
    bool matchTargetMicro(const cv::Mat& micro_image_roi, double thresh, const cv::Mat& refTempl, cv::Mat& score,
                          double& maxVal, cv::Point& maxLoc) const;
    void filterTargetsByOffset(std::vector<MatchedTarget>& candidates, std::vector<MatchedTarget>& kept) const;
    void buildKDTree();
    void eliminateOutliers(const std::vector<cv::Point2f>& src, cv::Mat dists, std::vector<int>& indices) const;
    cv::Mat mapThroughTriangle(bool fromOnline, cv::Point2f pt, cv::Point2f& mapped, double refScale) const;

    cv::Mat onlineImage;
    Params params;
    std::vector<MatchedTarget> candidateTargets;
    std::vector<MatchedTarget> matchedTargets;
    cv::Mat onlineCenters;
    cv::Ptr<cv::flann::Index> onlineKDTree;
    cv::Mat refCenters;
    cv::Ptr<cv::flann::Index> refKDTree;
};
