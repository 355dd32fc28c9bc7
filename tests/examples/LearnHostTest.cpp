#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"
#include "learning/results/ResultBlob.h"
#include "learning/results/StageOneResult.h"
#include "tools/board/SyntheticBoard.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Passing it on gives the child the environment of
// the test process.
extern char** environ;

namespace fs = std::filesystem;

// The host program run as a host runs it: a separate process on files.

namespace {

// An exit code of -1 means that the program did not start or did not end by itself, since a real
// exit status lies between 0 and 255.
struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads in binary so that blobs keep their exact bytes. A file that cannot be opened gives an
// empty string, not an error, so callers comparing contents must rule out emptiness first.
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

// Where a started host runs and where its standard output goes (its own
// file when stdoutFd is -1).
struct Spawn {
    std::string cwd;
    int stdoutFd = -1;
};

Started startHost(const std::vector<std::string>& args, const std::string& name = "host",
                  const Spawn& spawn = Spawn()) {
    std::vector<std::string> all{ORV_LEARN_HOST};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (fs::current_path() / (name + ".out")).string();
    const std::string err = (fs::current_path() / (name + ".err")).string();
    if (spawn.stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, spawn.stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!spawn.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd.c_str());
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

// A PNG of a few bytes whose header claims 40000 x 40000 gray pixels, more
// than the image reader takes.
std::string hugeHeaderPng() {
    const auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (const unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    const std::string header = be32(40000) + be32(40000) + std::string{8, 0, 0, 0, 0};
    const std::string file = (fs::current_path() / "huge-header.png").string();
    // One stored zlib block of a single zero byte: the reader needs image data to get past the header.
    const std::string data{0x78, 0x01, 0x01, 0x01, 0x00, static_cast<char>(0xFE), static_cast<char>(0xFF), 0x00,
                           0x00, 0x01, 0x00, 0x01};
    std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header)
                                          << chunk("IDAT", data) << chunk("IEND", "");
    return file;
}

HostRun runHost(const std::vector<std::string>& args, const Spawn& spawn = Spawn()) {
    return waitHost(startHost(args, "host", spawn));
}

// A generated board written as a host finds it on disk.
const fs::path& boardFolder() {
    // The static is initialised on the first call only, so the board is generated once per test
    // process.
    static const fs::path folder = [] {
        board::BoardOptions o;
        o.seed = 5;
        o.units = 1;
        o.unitColumns = 2;
        o.unitRows = 2;
        o.defects = 0;
        const fs::path dir = fs::current_path() / "host-board";
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return a path.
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
    // A copy left by an earlier run has to go first, since fs::copy fails on files that already
    // exist.
    fs::remove_all(damaged);
    fs::copy(boardFolder() / "learnset", damaged, fs::copy_options::recursive);
    // The JSON breaks off after its first entry. The temporary stream closes at the end of this
    // statement, so the text is on disk before the host starts.
    std::ofstream(damaged / "manifest.json", std::ios::trunc) << "{\"format\": \"orvalis-learn-set\", ";
    const HostRun run = runHost({"--learnset", damaged.string(), "--panel", (boardFolder() / "panel.png").string()});
    EXPECT_EQ(run.exitCode, 16);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for a prefix.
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
        {{"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(), "--out", ""}, 64},
        {{"--learnset", (dir / "learnset").string(), "--panel", (dir / "panel.png").string(), "--views", ""}, 64},
        {{"--learnset", (dir / "learnset").string(), "--panel", "no-such.png"}, 74},
        // The image reader throws on it: still one line and the I/O code.
        {{"--learnset", (dir / "learnset").string(), "--panel", hugeHeaderPng()}, 74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
        const HostRun run = runHost(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(run.out.find("stage one"), std::string::npos);
        if (c.exitCode == 74) {
            // One line of the host's own (the image reader may warn besides).
            const std::string line = "error: cannot read the panel image " + c.args.back();
            const size_t at = run.err.find(line);
            EXPECT_TRUE(at == 0 || (at != std::string::npos && run.err[at - 1] == '\n')) << run.err;
            EXPECT_EQ(run.err.find("error: ", at + 1), std::string::npos) << run.err;
            EXPECT_EQ(run.err.back(), '\n');
        }
    }
    // The usage text lists what each exit status means; asked for, it is
    // the output, not an error.
    const HostRun bad = runHost({});
    const HostRun help = runHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, bad.err);
    for (const char* code : {"  0 ", "  1..16 ", "  100..104 ", "  64 ", "  70 ", "  74 ", "  75 "})
        EXPECT_NE(bad.err.find(code), std::string::npos) << code << bad.err;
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

namespace {

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A run's output folders hold that run's files only: a later run that
// writes fewer stages or no views leaves none of the earlier run's files,
// nor the temporaries a killed run left, and keeps files of other names.
TEST(LearnHost, ARunLeavesNoEarlierRunsOutputs) {
    const fs::path learnSet = freshLearnSet("stale-set");
    const std::string panel = (boardFolder() / "panel.png").string();
    const struct {
        const char* stages;
        std::vector<std::string> blobs;
        bool views;
    } cases[] = {
        {"1", {"stage1.blob"}, false},
        {"2", {"stage1.blob", "stage2.blob"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stages);
        fs::remove_all("stale-out");
        fs::remove_all("stale-views");
        ASSERT_EQ(runHost({"--learnset", learnSet.string(), "--panel", panel, "--out", "stale-out", "--views",
                           "stale-views"})
                      .exitCode,
                  0);
        ASSERT_TRUE(fs::exists("stale-out/stage3.blob"));
        ASSERT_TRUE(fs::exists("stale-views/result.png"));
        std::ofstream("stale-out/.stage3.blob.Ab3xQ9") << "cut";
        std::ofstream("stale-views/.result.png.Zz0aB1") << "cut";
        std::ofstream("stale-views/microreg_window_99.png") << "earlier";
        std::ofstream("stale-views/notes.txt") << "mine";
        std::ofstream("stale-out/notes.txt") << "mine";
        const HostRun run = runHost({"--learnset", learnSet.string(), "--panel", panel, "--out", "stale-out",
                                     "--views", "stale-views", "--stages", c.stages});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        std::vector<std::string> blobs = {".lock", "notes.txt"};
        blobs.insert(blobs.end(), c.blobs.begin(), c.blobs.end());
        std::sort(blobs.begin(), blobs.end());
        EXPECT_EQ(namesIn("stale-out"), blobs);
        const std::vector<std::string> views = namesIn("stale-views");
        EXPECT_EQ(std::count(views.begin(), views.end(), "microreg_window_99.png"), 0);
        EXPECT_EQ(std::count_if(views.begin(), views.end(), [](const std::string& n) { return n[0] == '.'; }), 1)
            << "only the lock file";
        EXPECT_EQ(std::count(views.begin(), views.end(), "notes.txt"), 1);
        EXPECT_EQ(std::count(views.begin(), views.end(), "result.png"), c.views ? 1 : 0);
        EXPECT_EQ(std::count(views.begin(), views.end(), "defects.txt"), c.views ? 1 : 0);
    }
}

namespace {

// FLOCK locks the process `pid` holds, as the kernel lists them.
int flocksHeldBy(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    int held = 0;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode;
        long owner = 0;
        if (fields >> number >> kind >> advisory >> mode >> owner && kind == "FLOCK" && owner == pid) ++held;
    }
    return held;
}

}  // namespace

// A run holds its result store and its output folder from its first stage
// to its last. The first run is kept from going on after stage one: its
// standard output is a full pipe, so it blocks on the line it prints after
// the stage. Meanwhile a run on its learn set and a run on another learn set
// into its output folder, both from its working folder, end at once. The
// first run then finishes with its own results and shows none of the
// others' error lines, which they logged into the log file it writes too.
TEST(LearnHost, ARunHoldsItsStoreAndOutputFolderToTheEnd) {
    const fs::path learnSet = freshLearnSet("held-set");
    const fs::path other = freshLearnSet("held-other");
    const std::string panel = (boardFolder() / "panel.png").string();
    const fs::path cwd = fs::current_path() / "held-cwd";
    const fs::path out = fs::current_path() / "held-out";
    fs::remove_all(cwd);
    fs::remove_all(out);
    fs::create_directories(cwd);

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    const std::string fill(4096, '-');
    while (::write(pipeFds[1], fill.data(), fill.size()) > 0 || errno == EINTR) {
    }
    // The host must block on the full pipe, not fail on it.
    ::fcntl(pipeFds[1], F_SETFL, 0);
    Spawn held;
    held.cwd = cwd.string();
    held.stdoutFd = pipeFds[1];
    const Started first = startHost({"--learnset", learnSet.string(), "--panel", panel, "--out", out.string()},
                                    "held-first", held);
    ::close(pipeFds[1]);
    ASSERT_GT(first.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (flocksHeldBy(first.pid) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(flocksHeldBy(first.pid), 2) << "store and output folder";

    Spawn beside;
    beside.cwd = cwd.string();
    const HostRun sameSet =
        runHost({"--learnset", learnSet.string(), "--panel", movedPanel(), "--out", (cwd / "b").string()}, beside);
    EXPECT_EQ(sameSet.exitCode, 75) << sameSet.out << sameSet.err;
    EXPECT_EQ(sameSet.err, "error: result store " + (learnSet / "results").string() + " is in use\n");
    const HostRun sameOut = runHost({"--learnset", other.string(), "--panel", panel, "--out", out.string()}, beside);
    EXPECT_EQ(sameOut.exitCode, 75) << sameOut.out << sameOut.err;
    EXPECT_EQ(sameOut.err, "error: output folder " + out.string() + " is in use\n");
    EXPECT_EQ(sameOut.out.find("stage one"), std::string::npos);

    // Read what the first run prints, to its end.
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof(buffer))) != 0;) {
        if (n > 0) printed.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(pipeFds[0]);
    const HostRun run = waitHost(first);
    EXPECT_EQ(run.exitCode, 0) << printed << run.err;
    EXPECT_NE(printed.find("stage three: status 2"), std::string::npos) << printed;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(writtenBlobs(out), storedBlobs(learnSet));
    EXPECT_FALSE(fs::exists(other / "results" / "board-5.1.stage1.blob"));
}

// The errors of a run reach its standard error also when the log file
// cannot be written, which it says once: the same lines as with a log.
TEST(LearnHost, ErrorsAreShownWhenTheLogCannotBeWritten) {
    const fs::path dir = boardFolder();
    const std::vector<std::string> args = {"--learnset", (dir / "learnset").string(), "--panel",
                                           (dir / "panel_gray.png").string(), "--out",
                                           (fs::current_path() / "nolog-out").string()};
    const fs::path logged = fs::current_path() / "log-cwd";
    const fs::path unlogged = fs::current_path() / "nolog-cwd";
    fs::create_directories(logged);
    fs::create_directories(unlogged);
    std::ofstream(unlogged / "DebugMessage") << "a file where the log's folder should be";
    Spawn withLog;
    withLog.cwd = logged.string();
    Spawn withoutLog;
    withoutLog.cwd = unlogged.string();
    const HostRun reference = runHost(args, withLog);
    const HostRun run = runHost(args, withoutLog);
    // Stage one refuses a gray panel on the colour learn set the generator writes.
    ASSERT_NE(reference.exitCode, 0);
    EXPECT_EQ(run.exitCode, reference.exitCode);
    ASSERT_NE(reference.err.find("error: "), std::string::npos) << reference.err;
    const std::string warning = "warning: cannot write the log file DebugMessage/Orvalis.log (" +
                                std::string(std::strerror(ENOTDIR)) + "); errors are shown here only\n";
    EXPECT_EQ(run.err, warning + reference.err);
    EXPECT_TRUE(fs::exists(logged / "DebugMessage" / "Orvalis.log"));
}

// Views that cannot all be written fail the run, and it does not say it
// wrote them; no cut view is left under its name.
TEST(LearnHost, ViewsThatCannotBeWrittenAreNotReportedWritten) {
    const fs::path learnSet = freshLearnSet("view-set");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Blobs and the defect list fit, a view of the panel does not.
    const rlimit small{64 * 1024, saved.rlim_max};
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Started started = startHost({"--learnset", learnSet.string(), "--panel",
                                       (boardFolder() / "panel.png").string(), "--out", "view-out", "--views",
                                       "view-views"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    const HostRun run = waitHost(started);
    EXPECT_EQ(run.exitCode, 74) << run.out << run.err;
    EXPECT_NE(run.out.find("stage two: status 2"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("views and"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("error: cannot write view-views/result.png (writing: "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists("view-views/result.png"));
    for (const std::string& name : namesIn("view-views")) EXPECT_TRUE(name[0] != '.' || name == ".lock") << name;
}
