/*
 * Passes each host call on to the flow object behind the shared pointer. The stage calls return
 * nothing, so their outcome is visible only through getStatus and the result getters. Views and
 * defect text are built on request from the flow's current state.
 */
#include "learning/flow/Orvalis4Learn.h"

#include "platform/zfilelog/ZFilelog.h"
#include "learning/flow/PCBLearningFlow.h"
#include "learning/flow/StageTwoReport.h"

Orvalis4Learn::Orvalis4Learn(const PCBOfflineDataRef& ref) {
    // ORV_VERSION_TEXT: "major.minor.patch" of the top CMakeLists' project().
    ZFilelog::put("Orvalis4Learn", "V" ORV_VERSION_TEXT);
    flow = std::make_shared<PCBLearningFlow>(ref);
}

Orvalis4Learn::Orvalis4Learn(const Orvalis4Learn& other) = default;

Orvalis4Learn& Orvalis4Learn::operator=(const Orvalis4Learn& other) = default;

Orvalis4Learn::~Orvalis4Learn() {
    // Released before logging, so for the last copy the line follows the flow's destruction. With
    // other copies alive, the line appears while the flow lives on.
    flow.reset();
    ZFilelog::put("~Orvalis4Learn", "");
}

void Orvalis4Learn::inputImage(const cv::Mat& image) { flow->inputImage(image); }

void Orvalis4Learn::learnStageOne() { flow->learnStageOne(); }

void Orvalis4Learn::learnStageTwo() { flow->learnStageTwo(); }

void Orvalis4Learn::learnStageThree() { flow->learnStageThree(); }

cv::Mat Orvalis4Learn::getSerializedResultStageOne() { return flow->getSerializedResultStageOne(); }

cv::Mat Orvalis4Learn::getSerializedResultStageTwo() { return flow->getSerializedResultStageTwo(); }

cv::Mat Orvalis4Learn::getSerializedResultStageThree() { return flow->getSerializedResultStageThree(); }

// The flow keeps a plain int; the cast does not check that it names an enumerator.
PCBStatus Orvalis4Learn::getStatus() { return static_cast<PCBStatus>(flow->getStatus()); }

void Orvalis4Learn::getStageTwoViews(std::vector<std::string>& names, std::vector<cv::Mat>& images) {
    names.clear();
    images.clear();
    try {
        for (StageTwoReport::View& v : StageTwoReport::views(*flow)) {
            names.push_back(v.name);
            images.push_back(v.image);
        }
    } catch (const std::exception& e) {
        ZFilelog::put("getStageTwoViews", std::string("error: ") + e.what());
        // An exception may come between the two push_back calls and leave the lists unequal, so
        // both are emptied.
        names.clear();
        images.clear();
    }
}

std::string Orvalis4Learn::getStageTwoDefectReport() { return StageTwoReport::defectText(*flow); }
