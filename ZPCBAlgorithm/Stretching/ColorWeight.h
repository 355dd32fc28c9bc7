#pragma once

#include <cstddef>

// Colour-to-gray weights: gray = b * B + g * G + r * R + bias for a BGR pixel.
// valid is 1 for learned weights and 0 when learning fell back to the initial
// weights. The record is stored byte for byte in the stage-two result, so its
// layout is fixed: five little-endian floats, 20 bytes, no padding.
struct ColorWeight {
    ColorWeight() : ColorWeight(0.0f, 0.0f, 0.0f, 0.0f, 1.0f) {}
    ColorWeight(float r, float g, float b, float bias, float valid)
        : r(r), g(g), b(b), bias(bias), valid(valid) {}

    float r;
    float g;
    float b;
    float bias;
    float valid;
};

static_assert(sizeof(ColorWeight) == 20, "ColorWeight is a 20-byte record");
static_assert(offsetof(ColorWeight, r) == 0, "ColorWeight layout");
static_assert(offsetof(ColorWeight, g) == 4, "ColorWeight layout");
static_assert(offsetof(ColorWeight, b) == 8, "ColorWeight layout");
static_assert(offsetof(ColorWeight, bias) == 12, "ColorWeight layout");
static_assert(offsetof(ColorWeight, valid) == 16, "ColorWeight layout");
