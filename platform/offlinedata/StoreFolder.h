#pragma once

#include <string>

// The result store's folder. It must be a real folder: a link in its place
// would send the stored results (and the files they replace) elsewhere.
class StoreFolder {
public:
    // True when `folder` exists as a folder, not a link; else false with the
    // reason in *problem.
    static bool check(const std::string& folder, std::string* problem);

    // The same, making the folder first when it is missing. Each folder made
    // is synced into its parent, so a crash cannot lose it with the results
    // stored in it afterwards.
    static bool make(const std::string& folder, std::string* problem);
};
