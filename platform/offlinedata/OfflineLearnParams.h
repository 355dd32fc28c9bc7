/*
 * Holds the optional learning parameters and one function that pairs each field with its text key.
 * Code that handles the whole record passes a visitor to that function instead of naming the
 * fields itself; the manifest writer uses the keys directly as JSON keys. The struct and the visit
 * list must therefore change together: a field missing from the list still compiles, but visitors
 * never see it.
 */
#pragma once

#include "platform/offlinedata/OptionalValue.h"

#include <opencv2/core.hpp>

#include <string>

// The learn set's optional parameter values; each one present overrides a
// built-in default of the learning run.
struct OfflineLearnParams {
    // Fields start with `has` false, so a fresh record overrides nothing. Test `has` before using
    // a value, since value() on an unset field returns a plain zero, an empty size or an empty
    // string.
    OptionalValue<double> grayLow;
    OptionalValue<double> grayHigh;
    OptionalValue<int> windowPadding;
    OptionalValue<int> contourMargin;
    OptionalValue<float> floatParam;
    // The cv::Size fields, this one and erosionSize, are stored in the manifest as [width, height]
    // instead of a single number.
    OptionalValue<cv::Size> baseError;
    OptionalValue<float> hiScore;
    OptionalValue<float> loScore;
    OptionalValue<int> sizeSlack;
    OptionalValue<float> registratorScale;
    OptionalValue<int> coarseDownscale;
    OptionalValue<double> peakMargin;
    OptionalValue<double> minScore;
    OptionalValue<cv::Size> erosionSize;
    OptionalValue<double> offsetThresh;
    OptionalValue<double> binarizationParam1;
    OptionalValue<double> binarizationParam2;
    OptionalValue<double> binarizationParam3;
    OptionalValue<double> binarizationParam4;
    OptionalValue<double> laminateHigh;
    OptionalValue<double> laminateLow;
    OptionalValue<double> binarizationParam8;
    OptionalValue<float> poaParam1;
    OptionalValue<float> poaParam2;
    // The only text field; a visitor that assumes numbers will not compile or work for it.
    OptionalValue<std::string> stretchingMode;
    OptionalValue<float> gain;
    OptionalValue<float> bias;
    OptionalValue<float> weightR;
    OptionalValue<float> weightG;
    OptionalValue<float> weightB;
    OptionalValue<float> weightBias;
    OptionalValue<float> weight2R;
    OptionalValue<float> weight2G;
    OptionalValue<float> weight2B;
    OptionalValue<float> weight2Bias;
    OptionalValue<float> greenMin;
    OptionalValue<float> greenMax;
    OptionalValue<float> reserved1;
    OptionalValue<float> reserved2;
    OptionalValue<float> extraParam;
};

// Calls visit(name, field) for every field of the record, in member order;
// the data-set reader, writer and tests walk the record through it.
template <typename Params, typename Visitor>
void visitOfflineLearnParams(Params& p, Visitor&& visit) {
    // Params is deduced, so a const record gives the visitor const fields to read and a non-const
    // one gives fields it can fill. The visitor must accept every OptionalValue type used above,
    // usually through a generic lambda. Renaming a key changes the manifest the writer produces.
    visit("grayLow", p.grayLow);
    visit("grayHigh", p.grayHigh);
    visit("windowPadding", p.windowPadding);
    visit("contourMargin", p.contourMargin);
    visit("floatParam", p.floatParam);
    visit("baseError", p.baseError);
    visit("hiScore", p.hiScore);
    visit("loScore", p.loScore);
    visit("sizeSlack", p.sizeSlack);
    visit("registratorScale", p.registratorScale);
    visit("coarseDownscale", p.coarseDownscale);
    visit("peakMargin", p.peakMargin);
    visit("minScore", p.minScore);
    visit("erosionSize", p.erosionSize);
    visit("offsetThresh", p.offsetThresh);
    visit("binarizationParam1", p.binarizationParam1);
    visit("binarizationParam2", p.binarizationParam2);
    visit("binarizationParam3", p.binarizationParam3);
    visit("binarizationParam4", p.binarizationParam4);
    visit("laminateHigh", p.laminateHigh);
    visit("laminateLow", p.laminateLow);
    visit("binarizationParam8", p.binarizationParam8);
    visit("poaParam1", p.poaParam1);
    visit("poaParam2", p.poaParam2);
    visit("stretchingMode", p.stretchingMode);
    visit("gain", p.gain);
    visit("bias", p.bias);
    visit("weightR", p.weightR);
    visit("weightG", p.weightG);
    visit("weightB", p.weightB);
    visit("weightBias", p.weightBias);
    visit("weight2R", p.weight2R);
    visit("weight2G", p.weight2G);
    visit("weight2B", p.weight2B);
    visit("weight2Bias", p.weight2Bias);
    visit("greenMin", p.greenMin);
    visit("greenMax", p.greenMax);
    visit("reserved1", p.reserved1);
    visit("reserved2", p.reserved2);
    visit("extraParam", p.extraParam);
}
