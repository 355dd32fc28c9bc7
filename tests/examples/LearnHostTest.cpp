#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "tools/board/SyntheticBoard.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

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

// A started host; its output goes to <name>.out and <name>.err.
struct Started {
    pid_t pid = -1;
    std::string name;
};

Started startHost(const std::vector<std::string>& args, const std::string& name = "host") {
    std::vector<std::string> all{ORV_LEARN_HOST};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = name + ".out", err = name + ".err";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Started started;
    started.name = name;
    if (posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

HostRun waitHost(const Started& started) {
    HostRun run;
    if (started.pid < 0) return run;
    int status = 0;
    if (waitpid(started.pid, &status, 0) == started.pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = slurp(started.name + ".out");
    run.err = slurp(started.name + ".err");
    return run;
}

HostRun runHost(const std::vector<std::string>& args) { return waitHost(startHost(args)); }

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
                             "--out", "blobs", "--stages", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("stage one: status 2 (Finished), "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("stage two"), std::string::npos) << run.out;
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
    // Why it failed reaches the user, not only the log file.
    EXPECT_EQ(run.err, "error: polarity inversion\n");
    EXPECT_TRUE(fs::exists("inv/stage1.blob"));
}

// Usage and input/output errors have codes no stage status maps to.
TEST(LearnHost, BadArgumentsAndMissingPanel) {
    const fs::path dir = boardFolder();
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, 64},
        {{"--learnset", (dir / "learnset").string()}, 64},
        {{"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(), "--stages", "4"}, 64},
        {{"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(), "--bogus", "1"}, 64},
        {{"--learnset", (dir / "learnset").string(), "--panel", "no-such.png"}, 74},
    };
    for (const auto& c : cases) {
        const HostRun run = runHost(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args.back());
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(run.out.find("stage one"), std::string::npos);
    }
    // The usage text lists what each exit status means.
    const HostRun run = runHost({});
    for (const char* code : {"  0 ", "  1..16 ", "  100..104 ", "  64 ", "  74 ", "  75 "})
        EXPECT_NE(run.err.find(code), std::string::npos) << code << run.err;
}

// Output that cannot be written is a failure of the run, never a success:
// folders are refused before any stage runs (a result store that is a file
// makes the learn set itself invalid).
TEST(LearnHost, UnwritableOutputExitsWithTheIoCode) {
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
         74},
        {"output folder under a file", learnSet, {"--out", "plain-file/sub"}, false,
         "error: cannot create the folder plain-file/sub", 74},
        {"views folder is a file", learnSet, {"--out", "unwritable-blobs", "--stages", "2", "--views", "plain-file"},
         false, "error: cannot create the folder plain-file", 74},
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
    // All three stages without --stages.
    const HostRun run = runHost({"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(),
                                 "--out", "all-blobs", "--views", "views"});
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

namespace {

// A learn set of its own, copied from the generated board, with a full store.
fs::path freshLearnSet(const std::string& name) {
    const fs::path copy = fs::current_path() / name;
    fs::remove_all(copy);
    fs::copy(boardFolder() / "learnset", copy, fs::copy_options::recursive);
    fs::remove_all(copy / "results");
    return copy;
}

std::vector<std::string> storedBlobs(const fs::path& learnSet) {
    std::vector<std::string> blobs;
    for (int stage = 1; stage <= 3; ++stage)
        blobs.push_back(slurp(learnSet / "results" / ("board-5.1.stage" + std::to_string(stage) + ".blob")));
    return blobs;
}

std::vector<std::string> writtenBlobs(const fs::path& out) {
    std::vector<std::string> blobs;
    for (int stage = 1; stage <= 3; ++stage) blobs.push_back(slurp(out / ("stage" + std::to_string(stage) + ".blob")));
    return blobs;
}

// The panel moved by a few pixels: a board whose stage results differ.
std::string movedPanel() {
    const cv::Mat panel = cv::imread((boardFolder() / "panel.png").string(), cv::IMREAD_UNCHANGED);
    cv::Mat moved;
    const cv::Matx23d shift(1, 0, 3, 0, 1, 2);
    cv::warpAffine(panel, moved, shift, panel.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    EXPECT_TRUE(cv::imwrite("moved.png", moved));
    return (fs::current_path() / "moved.png").string();
}

}  // namespace

// A run on a learn set whose store another run holds ends at once, before
// any stage, and leaves the store as it was.
TEST(LearnHost, AStoreInUseEndsTheRunBeforeAnyStage) {
    const fs::path learnSet = freshLearnSet("busy-set");
    const std::string panel = (boardFolder() / "panel.png").string();
    ASSERT_EQ(runHost({"--learnset", learnSet.string(), "--panel", panel, "--out", "busy-first"}).exitCode, 0);
    const std::vector<std::string> before = storedBlobs(learnSet);
    std::string error;
    const ResultStoreLock other = ResultStore((learnSet / "results").string()).lock(&error);
    ASSERT_TRUE(other.held()) << error;
    const HostRun run = runHost({"--learnset", learnSet.string(), "--panel", movedPanel(), "--out", "busy-second"});
    EXPECT_EQ(run.exitCode, 75) << run.out << run.err;
    EXPECT_EQ(run.err, "error: result store " + (learnSet / "results").string() + " is in use\n");
    EXPECT_EQ(run.out.find("stage one"), std::string::npos) << run.out;
    EXPECT_EQ(storedBlobs(learnSet), before);
}

// Runs started together on one learn set: each either runs whole or ends at
// once, and the store holds the three blobs of one run, never a mix.
TEST(LearnHost, RunsSideBySideNeverMixTheStore) {
    const fs::path learnSet = freshLearnSet("shared-set");
    const std::string panels[] = {(boardFolder() / "panel.png").string(), movedPanel()};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Started started[2];
        for (int r = 0; r < 2; ++r)
            started[r] = startHost({"--learnset", learnSet.string(), "--panel", panels[r], "--out",
                                    "side-" + std::to_string(r)},
                                   "side-" + std::to_string(r));
        HostRun runs[2];
        for (int r = 0; r < 2; ++r) runs[r] = waitHost(started[r]);
        const std::vector<std::string> stored = storedBlobs(learnSet);
        bool fromOneRun = false;
        for (int r = 0; r < 2; ++r) {
            EXPECT_TRUE(runs[r].exitCode == 0 || runs[r].exitCode == 75) << runs[r].out << runs[r].err;
            fromOneRun |= runs[r].exitCode == 0 && writtenBlobs("side-" + std::to_string(r)) == stored;
        }
        EXPECT_TRUE(fromOneRun);
        EXPECT_NE(writtenBlobs("side-0")[0], writtenBlobs("side-1")[0]) << "the two panels must learn apart";
        for (int r = 0; r < 2; ++r) fs::remove_all("side-" + std::to_string(r));
    }
}

// A full disk (every file held to a few bytes) fails the run with the I/O
// code and keeps the store's earlier blobs whole.
TEST(LearnHost, AFailedWriteKeepsTheStoredBlobs) {
    const fs::path learnSet = freshLearnSet("full-set");
    const std::string panel = (boardFolder() / "panel.png").string();
    ASSERT_EQ(runHost({"--learnset", learnSet.string(), "--panel", panel, "--out", "full-first"}).exitCode, 0);
    const std::vector<std::string> before = storedBlobs(learnSet);
    const std::string moved = movedPanel();
    // Set around the start only: the host inherits the limit and the ignored
    // signal, the test itself keeps writing freely.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit small{100, saved.rlim_max};
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Started started = startHost({"--learnset", learnSet.string(), "--panel", moved, "--out", "full-second"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    const HostRun run = waitHost(started);
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_EQ(storedBlobs(learnSet), before);
    for (const auto& e : fs::directory_iterator(learnSet / "results"))
        EXPECT_EQ(e.path().filename().string().rfind(".board-5", 0), std::string::npos) << "temporary left: " << e.path();
    EXPECT_FALSE(fs::exists("full-second/stage1.blob") && fs::file_size("full-second/stage1.blob") < before[0].size());
}

// The store folder as a link to a folder outside the learn set: refused
// before any stage, nothing written there.
TEST(LearnHost, AStoreThatIsALinkIsRefused) {
    const fs::path learnSet = freshLearnSet("linked-set");
    const fs::path outside = fs::current_path() / "outside-store";
    fs::create_directories(outside);
    std::ofstream(outside / "board-5.1.stage1.blob") << "keep";
    fs::create_symlink(outside, learnSet / "results");
    const HostRun run = runHost({"--learnset", learnSet.string(), "--panel", (boardFolder() / "panel.png").string(),
                                 "--out", "linked-out"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("results: a link is refused"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("stage one"), std::string::npos) << run.out;
    EXPECT_EQ(slurp(outside / "board-5.1.stage1.blob"), "keep");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(outside)) entries += !e.path().empty();
    EXPECT_EQ(entries, 1);
}
