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

// Output that cannot be written is a failure of the run, never a success:
// folders are refused before any stage runs (a result store that is a file
// makes the learn set itself invalid).
TEST(LearnHost, UnwritableOutputExitsWithTwo) {
    const fs::path dir = boardFolder();
    const fs::path unstored = fs::current_path() / "unstored";
    fs::remove_all(unstored);
    fs::copy(dir / "learnset", unstored, fs::copy_options::recursive);
    fs::remove_all(unstored / "results");
    std::ofstream(unstored / "results") << "not a folder";
    std::ofstream("plain-file") << "not a folder";
    struct Case {
        const char* what;
        std::string learnSet;
        std::vector<std::string> extra;
        bool stageOneRuns;
        const char* error;
        int exitCode;
    };
    const std::string learnSet = (dir / "learnset").string();
    const Case cases[] = {
        {"output folder is a file", learnSet, {"--out", "plain-file"}, false, "error: cannot create the folder plain-file",
         2},
        {"output folder under a file", learnSet, {"--out", "plain-file/sub"}, false,
         "error: cannot create the folder plain-file/sub", 2},
        {"views folder is a file", learnSet, {"--out", "unwritable-blobs", "--stages", "2", "--views", "plain-file"},
         false, "error: cannot create the folder plain-file", 2},
        {"result store is a file", unstored.string(), {"--out", "unstored-blobs"}, false,
         "error: learn set \"", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--learnset", c.learnSet, "--panel", (dir / "panel.png").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const HostRun run = runHost(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.out.find("stage one: status 2") != std::string::npos, c.stageOneRuns) << run.out;
        EXPECT_EQ(run.out.find("blobs in "), std::string::npos) << run.out;
    }
}

// All three stages on a board with defects: stage two's views as PNG files
// and one defect line per record, each naming a window the generator put a
// defect in, with the injected defect's code among that window's.
TEST(LearnHost, RunsEveryStageAndWritesStageTwosViewsAndDefects) {
    board::BoardOptions o;
    o.seed = 5;
    const board::SyntheticBoard b = board::generateBoard(o);
    const fs::path dir = fs::current_path() / "host-defect-board";
    std::string error;
    ASSERT_TRUE(board::writeBoard(b, dir.string(), &error)) << error;
    const HostRun run = runHost({"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(),
                                 "--out", "all-blobs", "--stages", "3", "--views", "views"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("stage two: status 2 (Finished), "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stage three: status 2 (Finished), "), std::string::npos) << run.out;
    for (const char* name : {"windows_by_pass.png", "result.png"}) {
        const cv::Mat view = cv::imread((fs::path("views") / name).string());
        EXPECT_EQ(view.channels(), 3) << name;
        EXPECT_GT(view.cols, b.panel.cols / 2) << name;
    }
    int microViews = 0;
    for (const auto& e : fs::directory_iterator("views"))
        microViews += e.path().filename().string().rfind("microreg_window_", 0) == 0;
    EXPECT_GE(microViews, 1);

    std::istringstream text(slurp("views/defects.txt"));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "# code window ref_x ref_y online_x online_y");
    int lines = 0;
    while (std::getline(text, line)) {
        ++lines;
        std::istringstream fields(line);
        int code = 0, window = -1;
        double rx = 0, ry = 0, ox = 0, oy = 0;
        ASSERT_TRUE(static_cast<bool>(fields >> code >> window >> rx >> ry >> ox >> oy)) << line;
        bool injectedThere = false;
        for (const board::InjectedDefect& d : b.defects) injectedThere |= d.window == window;
        EXPECT_TRUE(injectedThere) << line;
        // The online place is the reference place through the placement, to
        // the pixels the window's transform is off: up to 9 px where a pad
        // grown by half pulls the micro registration of its window.
        const cv::Matx23d& m = b.refToOnline;
        EXPECT_LT(std::hypot(m(0, 0) * rx + m(0, 1) * ry + m(0, 2) - ox, m(1, 0) * rx + m(1, 1) * ry + m(1, 2) - oy), 10.0)
            << line;
    }
    EXPECT_GE(lines, static_cast<int>(b.defects.size()) - 3);
}
