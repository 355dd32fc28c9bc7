#pragma once

#include <stdexcept>
#include <string>

// Raised inside the data-set reader and writer for bad data; the public
// functions turn it into one "error: " line and an empty result.
class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const std::string& message) : std::runtime_error(message) {}
};
