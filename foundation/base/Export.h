#pragma once

// Marks the classes and functions the learning library exports; everything
// else is built with hidden visibility.
#if !defined(ORV_EXPORT)
#define ORV_EXPORT __attribute__((visibility("default")))
#endif
