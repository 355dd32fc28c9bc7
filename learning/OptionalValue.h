#pragma once

// A value with a flag telling whether it was set. The value is carried (and
// encoded) whatever the flag holds.
template <class T>
struct OptionalValue {
    bool has = false;
    T value{};
};
