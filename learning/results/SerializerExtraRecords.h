#pragma once

#include <string>
#include <vector>

// Records that belong to the result format but that nothing in the learning
// library fills or reads; the serializer carries them as encoded.

// Occupies one zero byte in the encoding.
struct EmptyTag {};

struct LabelledPair {
    std::string label;
    int first = 0;
    int second = 0;
};

struct SeriesPair {
    std::string firstName;
    std::string secondName;
    std::vector<float> firstValues;
    std::vector<float> secondValues;
};

struct ScalarResult {
    unsigned char flag = 0;
    std::string firstText;
    std::string secondText;
    float value = 0.f;
    unsigned char valueFlag = 0;
    LabelledPair pair;
};

enum class SeriesKind : int { None = 0 };

struct SeriesResult {
    int number = 0;
    EmptyTag marker;
    SeriesKind kind = SeriesKind::None;
    LabelledPair pair;
    std::vector<SeriesPair> series;
};
