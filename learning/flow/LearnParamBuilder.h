#pragma once

#include "learning/flow/LearnParams.h"

struct OfflineLearnParams;
struct StageOneResult;

// Builds a stage's learn parameters: the defaults, overridden by every
// optional value the learn set holds, with the derived fields (registrator
// gray levels and reference pixel size, binarisation levels and window,
// contour margin) and the stored stage-one corner match when that stage
// ended with a positive status. The stretching mode is read by name, case
// blind ("RED_GREEN", "C3_GRAY_BIAS", "C1_GRAY_BIAS"); another text keeps
// RED_GREEN.
//
// The set is valid unless pixelValue (reference pixels per length unit) is
// zero or not finite, or the registrator scale is not positive: both would
// give infinite or undefined sizes in every later step.
LearnParams buildLearnParams(const OfflineLearnParams& offline, const StageOneResult& stageOne, double pixelValue);

// The floors of the two upper thresholds: the low one at least its laminate
// level plus its offset, the mid one likewise.
void applyBinarizationFloors(Binarization::Params& b);
