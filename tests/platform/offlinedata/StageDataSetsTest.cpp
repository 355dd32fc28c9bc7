#include "platform/offlinedata/PCBOfflineData2.h"
#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageTwoResult.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const int kStation = 3;

size_t countLines(const std::string& text) {
    const std::vector<std::string> lines = systemLogLines();
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

}  // namespace

// The later stages may spell the learn set's folder otherwise than stage one
// did (relative, "./", absolute, through a link): a stored result counts when
// its head names the same folder and store, and still not another one.
TEST(StageDataSets, StoredResultsCountForTheSameFoldersHoweverSpelled) {
    const TempFolder temp("orvalis_stagesets");
    const fs::path root = fs::absolute(temp.path());
    const std::string set = (root / "set").string();
    const std::string other = (root / "other").string();
    const std::string link = (root / "link").string();
    fs::create_directories(root / "set" / "results");
    fs::create_directories(root / "other" / "results");
    fs::create_directory_symlink(root / "set", link);
    const std::string relative = fs::relative(set).string();
    ASSERT_TRUE(fs::path(relative).is_relative());
    const auto store = [](const std::string& folder) { return folder + "/results"; };
    const std::string setName = "board-A";

    const struct {
        const char* what;
        std::string stageOneFolder, stageOneStore;  // the head of the stored blobs
        std::string laterFolder;                    // as the later stages open the set
        bool counts;
    } cases[] = {
        {"same spelling", set, store(set), set, true},
        {"with ./", relative, store(relative), "./" + relative, true},
        {"relative then absolute", relative, store(relative), set, true},
        {"through a link", link, store(link), set, true},
        {"another folder with the same set name", other, store(other), set, false},
        {"same folder, another store", set, store(other), set, false},
        {"a missing folder", (root / "gone").string(), store((root / "gone").string()), set, false},
    };
    const std::string refused = "error: stored stage-1 result of " + setName + " station " +
                                std::to_string(kStation) + " belongs to another data set";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string laterStore = store(c.laterFolder);
        const PCBOfflineDataRef head(kStation, c.stageOneFolder, c.stageOneStore, setName, PCBOfflineDataRef::LearnSet,
                                     nullptr);
        StageOneResult one;
        one.status = 2;
        StageTwoResult two;
        two.status = 2;
        const ResultStore results(laterStore);
        ASSERT_TRUE(results.put(ResultBlob::encode(head, one)));
        ASSERT_TRUE(results.put(ResultBlob::encode(head, two)));

        const size_t before = countLines(refused);
        PCBOfflineData2 data(setName.c_str(), c.laterFolder.c_str(), laterStore.c_str());
        const PCBOfflineDataRef stageTwo = data.getOfflineData4LearnStageTwo(kStation);
        const PCBOfflineDataRef stageThree = data.getOfflineData4LearnStageThree(kStation);
        EXPECT_EQ(stageTwo.valid(), c.counts);
        EXPECT_EQ(stageThree.valid(), c.counts);
        if (c.counts) {
            // The handles carry the paths the later stage gave.
            EXPECT_EQ(stageTwo.path1, c.laterFolder);
            EXPECT_EQ(stageTwo.path2, laterStore);
        }
        EXPECT_EQ(countLines(refused) - before, c.counts ? 0u : 2u);
    }
}
