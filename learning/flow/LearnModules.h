#pragma once

#include <memory>
#include <vector>

class AlignMatcher;
class CELsFilter;
class Calibrator;
class Contourization;
class FeatureDetectorBase;
class OffsetRegistrator;
class OnlineWinInfoGenerator;
class POA;
class RegistrationMapper;
class Registrator;
class Smoothing;
class StretchingModuleBase;
class WindowMatcher;

// The algorithm objects of the current stage. A stage that needs one assigns
// a new object, which releases the previous one; the objects stay alive
// until a later stage replaces them or the flow ends. Members are released
// in reverse order: the detectors first, the stretching module last.
struct LearnModules {
    std::shared_ptr<StretchingModuleBase> stretching;
    std::shared_ptr<Calibrator> calibrator;
    std::shared_ptr<OffsetRegistrator> offsetRegistrator;
    std::shared_ptr<AlignMatcher> alignMatcher;
    std::shared_ptr<Registrator> registrator;
    std::shared_ptr<RegistrationMapper> mapper;
    std::shared_ptr<Smoothing> smoothing;
    std::shared_ptr<OnlineWinInfoGenerator> winInfoGenerator;
    std::shared_ptr<Contourization> contourization;
    std::shared_ptr<CELsFilter> celsFilter;
    std::shared_ptr<WindowMatcher> windowMatcher;
    std::shared_ptr<POA> poa;
    std::vector<std::shared_ptr<FeatureDetectorBase>> detectors;
};
