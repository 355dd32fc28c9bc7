#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Every test process runs in a folder of its own: ctest starts many processes
// at once, and tests that read the system log ("DebugMessage/Orvalis.log",
// relative to the working directory) must see only their own records.

namespace {

const char* const kWorkDirVariable = "ORVALIS_TEST_WORKDIR";

// gtest re-executes death-test children from the folder the program started
// in; they join their parent's folder, handed down in the environment.
bool isDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool child = isDeathTestChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (child) {
        const char* parentDir = std::getenv(kWorkDirVariable);
        if (parentDir != nullptr && ::chdir(parentDir) != 0) return 1;
        return RUN_ALL_TESTS();
    }

    std::string dir = (std::filesystem::temp_directory_path() / "orvalis-test-XXXXXX").string();
    const bool isolated = ::mkdtemp(&dir[0]) != nullptr && ::chdir(dir.c_str()) == 0;
    if (isolated) {
        ::setenv(kWorkDirVariable, dir.c_str(), 1);
    } else {
        std::fprintf(stderr, "warning: tests run in the shared working directory\n");
    }
    const int result = RUN_ALL_TESTS();
    if (isolated) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return result;
}
