#pragma once

// Names shared by the manifest reader and writer (docs/dataset-format.md).
namespace manifest {

constexpr const char* kFile = "manifest.json";
constexpr const char* kFormat = "orvalis-learn-set";
constexpr int kVersion = 1;
constexpr const char* kImage = "image";

}  // namespace manifest
