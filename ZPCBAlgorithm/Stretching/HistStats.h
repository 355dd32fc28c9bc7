#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Gray-level statistics of one panel's conductor and laminate histograms
// (masses in percent of the panel). Stored byte for byte in the stage-two
// result: 56 bytes, each double on an 8-byte boundary. The gaps are explicit
// members that stay zero, so every byte written out is defined.
struct HistStats {
    int32_t conductorGL = 0;
    int32_t padding0 = 0;
    double conMass = 0.0;
    int32_t lamMedianGL = 0;
    int32_t padding1 = 0;
    double lamLowMass = 0.0;
    int32_t lamLowGL = 0;
    int32_t lamPeakGL = 0;
    double lamPeakMass = 0.0;
    int32_t lamHighGL = 0;
    int32_t padding2 = 0;
};

static_assert(std::is_standard_layout<HistStats>::value, "HistStats is a raw record");
static_assert(std::is_trivially_copyable<HistStats>::value, "HistStats is a raw record");
static_assert(sizeof(HistStats) == 56, "HistStats is a 56-byte record");
static_assert(offsetof(HistStats, conductorGL) == 0, "HistStats layout");
static_assert(offsetof(HistStats, conMass) == 8, "HistStats layout");
static_assert(offsetof(HistStats, lamMedianGL) == 16, "HistStats layout");
static_assert(offsetof(HistStats, lamLowMass) == 24, "HistStats layout");
static_assert(offsetof(HistStats, lamLowGL) == 32, "HistStats layout");
static_assert(offsetof(HistStats, lamPeakGL) == 36, "HistStats layout");
static_assert(offsetof(HistStats, lamPeakMass) == 40, "HistStats layout");
static_assert(offsetof(HistStats, lamHighGL) == 48, "HistStats layout");
