#pragma once

// Status of the last learning call, as getStatus reports it; each stage's
// result record carries its own.
enum PCBStatus : int {
    Reset = 0,               // a stage has started
    InputChecked = 1,        // inputs checked, learn parameters built
    Finished = 2,            // the stage ran to its end
    AlignOutOfView = 3,      // stage two: the align targets lie out of view
    NoValidWindows = 4,      // stage two: no window in the valid area
    ScheduleFailed = -1,     // no stretching module for the mode, or the image's channels do not fit it
    ImageEmpty = -2,         // no usable input image
    ReferenceMissing = -3,   // board, reference-target or registration-target block not loaded
    NoAlignTargets = -4,     // stage two: nothing to align
    AlignMatchFailed = -5,   // the align targets did not match
    ParamsInvalid = -7,      // the learn parameters could not be built
    TopLeftMatchFailed = -8, // stage one: the corner target did not match
    CalibrationMissing = -9, // the station calibration is not loaded or does not read
    ColorWeightError = -14,  // stage two: learned gray levels out of order
    PolarityInversion = -15, // stage one: the inverted polarity matches better
    DataInvalid = -16,       // the learn set, or a stage's result data set, is invalid
};

// True when value is one of the enumerators. No default case: an enumerator
// added without its case draws -Wswitch.
inline bool isPCBStatus(int value) {
    switch (static_cast<PCBStatus>(value)) {
        case Reset:
        case InputChecked:
        case Finished:
        case AlignOutOfView:
        case NoValidWindows:
        case ScheduleFailed:
        case ImageEmpty:
        case ReferenceMissing:
        case NoAlignTargets:
        case AlignMatchFailed:
        case ParamsInvalid:
        case TopLeftMatchFailed:
        case CalibrationMissing:
        case ColorWeightError:
        case PolarityInversion:
        case DataInvalid:
            return true;
    }
    return false;
}
