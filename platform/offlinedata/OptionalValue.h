#pragma once

// One optional value of the learn set: `has` tells whether the data set
// holds it; `value` returns it (a copy).
template <typename T>
struct OptionalValue {
    OptionalValue() = default;
    explicit OptionalValue(T v) : has(true), data(v) {}

    T value() const { return data; }

    bool has = false;
    T data{};
};
