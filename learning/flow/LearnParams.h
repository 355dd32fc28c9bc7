#pragma once

#include "learning/align/AlignMatcher.h"
#include "learning/results/LearnParamBlocks.h"
#include "learning/align/OffsetRegistrator.h"
#include "learning/stretching/StretchingModuleBase.h"
#include "pipeline/poa/POA.h"
#include "pipeline/windows/Contourization.h"
#include "ZPCBAlgorithm/Binarization/Binarization.h"
#include "ZPCBAlgorithm/Registration/Registrator.h"

// Pixel margins of the window steps.
struct MarginParams {
    int windowPadding = 16;  // binarisation window padding
    int margin = 6;          // contour extraction margin
};

struct FloatParam {
    float value = 12.0f;
};

struct SizePairParam {
    int first = 256;
    int second = 128;
};

// The one parameter record of a learning run: the blocks of every algorithm
// object the stages create, each at its defaults until buildLearnParams
// overrides it from the learn set. A set is used only when `valid`.
struct LearnParams {
    bool valid = false;
    GrayLevels grayLevels;
    MarginParams margins;
    FloatParam floatParam;
    OffsetRegistrator::Params offsetRegistratorParams;
    AlignMatcher::Params alignMatcherParams;
    Registrator::Params registratorParams;
    Binarization::Params binarizationParams;
    SizePairParam sizePair;
    Contourization::Params contourizationParams;
    POA::Params poaParams;
    StretchingModuleBase::Params stretchingParams;
    float extraParam = 0.0f;
    MatchPair refMatch;  // the stored stage-one corner match
};
