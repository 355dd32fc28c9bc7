// Feeds arbitrary text to the data-set loader as a learn set's manifest. The
// folder is a written sample learn set, so manifests find its images; its own
// manifest is kept beside as "manifest.seed.json" to seed a corpus. Bad data
// must end in an empty handle, never a crash.
#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "tests/support/SampleDataSet.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("orv-fuzz-manifest-" + std::to_string(::getpid()));
        fs::remove_all(d);
        LearnSetFolder::write(PCBOfflineDataRef(3, "", "", "sample", 4, makeSampleDataSet()), d.string());
        fs::copy_file(d / "manifest.json", d / "manifest.seed.json", fs::copy_options::overwrite_existing);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("orv-fuzz-manifest-" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(folder() / "manifest.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    PCBOfflineDataRef ref = LearnSetFolder::open(folder().string(), &error);
    (void)ref;
    return 0;
}
