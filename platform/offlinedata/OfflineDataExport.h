#pragma once

// Marks what the offline-data loader library exports; the library is built
// with hidden visibility like the rest of the project.
#if !defined(OFFLINEDATA_API)
#define OFFLINEDATA_API __attribute__((visibility("default")))
#endif
