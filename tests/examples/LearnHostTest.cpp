#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "tools/board/SyntheticBoard.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

// The host program run as a host runs it: a separate process on files.

namespace {

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HostRun runHost(const std::vector<std::string>& args) {
    std::vector<std::string> all{ORV_LEARN_HOST};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "host.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "host.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    HostRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = slurp("host.out");
    run.err = slurp("host.err");
    return run;
}

// A generated board written as a host finds it on disk.
const fs::path& boardFolder() {
    static const fs::path folder = [] {
        board::BoardOptions o;
        o.seed = 5;
        o.units = 1;
        o.unitColumns = 2;
        o.unitRows = 2;
        o.defects = 0;
        const fs::path dir = fs::current_path() / "host-board";
        std::string error;
        EXPECT_TRUE(board::writeBoard(board::generateBoard(o), dir.string(), &error)) << error;
        return dir;
    }();
    return folder;
}

}  // namespace

TEST(LearnHost, RunsStageOneOnAGeneratedBoardAndKeepsTheBlob) {
    const fs::path dir = boardFolder();
    const HostRun run = runHost({"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(),
                             "--out", "blobs"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("stage one: status 2 (Finished), "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" ms\n"), std::string::npos) << run.out;

    // The blob in the output folder and the one in the result store are the same stage-one result.
    const std::string written = slurp("blobs/stage1.blob");
    const std::string stored = slurp(dir / "learnset" / "results" / "board-5.1.stage1.blob");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, stored);
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(written.size()))));
    ASSERT_EQ(static_cast<size_t>(side * side), written.size());
    const cv::Mat blob(side, side, CV_8UC1, const_cast<char*>(written.data()));
    PCBOfflineDataRef head;
    StageOneResult result;
    ASSERT_TRUE(ResultBlob::decode(blob, head, result));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(head.id, 1);
    EXPECT_EQ(head.path3, "board-5");
}

TEST(LearnHost, DamagedLearnSetExitsWithTheReadersError) {
    const fs::path damaged = fs::current_path() / "damaged";
    fs::remove_all(damaged);
    fs::copy(boardFolder() / "learnset", damaged, fs::copy_options::recursive);
    std::ofstream(damaged / "manifest.json", std::ios::trunc) << "{\"format\": \"orvalis-learn-set\", ";
    const HostRun run = runHost({"--learnset", damaged.string(), "--panel", (boardFolder() / "panel.png").string()});
    EXPECT_EQ(run.exitCode, 16);
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out.find("stage one"), std::string::npos);
}

TEST(LearnHost, FailingStageExitsWithItsStatus) {
    const fs::path dir = boardFolder();
    const cv::Mat inverted = cv::Scalar::all(255) - cv::imread((dir / "panel.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_TRUE(cv::imwrite("inverted.png", inverted));
    const HostRun run = runHost({"--learnset", (dir / "learnset").string(), "--panel", "inverted.png", "--out", "inv"});
    EXPECT_EQ(run.exitCode, 15);
    EXPECT_NE(run.out.find("stage one: status -15 (PolarityInversion)"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists("inv/stage1.blob"));
}

TEST(LearnHost, BadArgumentsAndMissingPanel) {
    const fs::path dir = boardFolder();
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--learnset", (dir / "learnset").string()},
        {"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(), "--stages", "4"},
        {"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(), "--bogus", "1"},
        {"--learnset", (dir / "learnset").string(), "--panel", "no-such.png"},
    };
    for (const auto& args : bad) {
        const HostRun run = runHost(args);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(run.err.empty());
    }
}
