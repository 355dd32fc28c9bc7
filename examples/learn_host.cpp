// A small host of the learning library: loads a learn set from disk, reads a
// panel image, runs the learning stages in order and keeps every stage's
// result blob, in the learn set's result store (where the later stages read
// them) and in an output folder.
//
//   learn_host --learnset DIR --panel IMAGE [--out DIR] [--stages N] [--views DIR]
//
// Runs stages 1 to N (all three by default) and prints each stage's status
// and duration, and on standard error the "error: " lines a stage logged.
// The run holds the learn set's result store from its first stage to its
// last; a second run on the same learn set ends at once. After stage two,
// when --views is given, writes its views as PNG files and its defects as
// defects.txt there. The exit status is in usage() below.
#include "platform/offlinedata/AtomicFile.h"
#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/ResultStore.h"
#include "platform/zfilelog/LogFile.h"
#include "platform/zfilelog/ZFilelog.h"
#include "learning/flow/Orvalis4Learn.h"

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Codes no stage status maps to (a status maps to 1..16 or 100..104).
constexpr int kExitUsage = 64;      // bad arguments
constexpr int kExitIo = 74;         // an input that cannot be read, an output that cannot be written
constexpr int kExitStoreInUse = 75; // another run holds the result store

struct Options {
    std::string learnSet;
    std::string panel;
    std::string out = "learn-out";
    int stages = 3;
    std::string views;
};

void usage() {
    std::fprintf(stderr,
                 "usage: learn_host --learnset DIR --panel IMAGE [--out DIR] [--stages 1..3] [--views DIR]\n"
                 "exit status:\n"
                 "  0        every stage finished (status 2)\n"
                 "  1..16    a stage ended with the error status -N (16: the learn set cannot be read)\n"
                 "  100..104 a stage stopped with status 0, 1, 3 or 4 (100 + the status)\n"
                 "  64       bad arguments\n"
                 "  74       the panel cannot be read, or an output folder, blob or view cannot be written\n"
                 "  75       the learn set's result store is in use by another run\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[i + 1];
        if (flag == "--learnset") {
            o.learnSet = value;
        } else if (flag == "--panel") {
            o.panel = value;
        } else if (flag == "--out") {
            o.out = value;
        } else if (flag == "--views") {
            o.views = value;
        } else if (flag == "--stages" && std::strlen(value) == 1 && value[0] >= '1' && value[0] <= '3') {
            o.stages = value[0] - '0';
        } else {
            return false;
        }
    }
    return !o.learnSet.empty() && !o.panel.empty();
}

const char* statusName(int status) {
    switch (status) {
        case Reset: return "Reset";
        case InputChecked: return "InputChecked";
        case Finished: return "Finished";
        case AlignOutOfView: return "AlignOutOfView";
        case NoValidWindows: return "NoValidWindows";
        case ScheduleFailed: return "ScheduleFailed";
        case ImageEmpty: return "ImageEmpty";
        case ReferenceMissing: return "ReferenceMissing";
        case NoAlignTargets: return "NoAlignTargets";
        case AlignMatchFailed: return "AlignMatchFailed";
        case ParamsInvalid: return "ParamsInvalid";
        case TopLeftMatchFailed: return "TopLeftMatchFailed";
        case CalibrationMissing: return "CalibrationMissing";
        case ColorWeightError: return "ColorWeightError";
        case PolarityInversion: return "PolarityInversion";
        case DataInvalid: return "DataInvalid";
        default: return "unknown";
    }
}

int exitCode(int status) { return status < 0 ? -status : 100 + status; }

// Replaced whole or not at all, as the store does: a full disk must not
// leave an empty or cut blob behind.
bool writeBlob(const cv::Mat& blob, const std::filesystem::path& file, std::string& reason) {
    const cv::Mat bytes = blob.isContinuous() ? blob : blob.clone();
    return AtomicFile::replace(file.string(), bytes.data, bytes.total(), &reason);
}

// The library logs why a step failed; a user of the host reads standard
// error. Echoes the "error: " records the log file gained since `from`.
class LogEcho {
public:
    LogEcho() : from_(size()) {}

    void print() const {
        ZFilelog::sync();
        std::ifstream in(kOrvalisLogFile, std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(from_));
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("] error: ");
            if (at != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str() + at + 2);
        }
    }

private:
    static std::uintmax_t size() {
        ZFilelog::sync();
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(kOrvalisLogFile, ec);
        return ec ? 0 : bytes;
    }

    std::uintmax_t from_;
};

// The folder, made when missing; false, with the reason said, when it cannot be.
bool makeFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::fprintf(stderr, "error: cannot create the folder %s\n", dir.c_str());
    return false;
}

// Runs one stage and keeps its blob; returns its status. kept becomes false
// when the blob did not reach the result store or the output folder.
int runStage(Orvalis4Learn& learn, int stage, const ResultStore& store, const std::filesystem::path& out,
             bool& kept) {
    static const char* const names[] = {"one", "two", "three"};
    const LogEcho echo;
    const auto start = std::chrono::steady_clock::now();
    cv::Mat blob;
    switch (stage) {
        case 1: learn.learnStageOne(); blob = learn.getSerializedResultStageOne(); break;
        case 2: learn.learnStageTwo(); blob = learn.getSerializedResultStageTwo(); break;
        default: learn.learnStageThree(); blob = learn.getSerializedResultStageThree(); break;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const int status = learn.getStatus();
    std::printf("stage %s: status %d (%s), %.1f ms\n", names[stage - 1], status, statusName(status), ms);
    std::fflush(stdout);
    echo.print();
    std::string error;
    kept = true;
    if (!store.put(blob, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        kept = false;
    }
    const std::filesystem::path file = out / ("stage" + std::to_string(stage) + ".blob");
    if (!writeBlob(blob, file, error)) {
        std::fprintf(stderr, "error: cannot write %s (%s)\n", file.string().c_str(), error.c_str());
        kept = false;
    }
    return status;
}

// Stage two's views as DIR/<name>.png and its defects as DIR/defects.txt;
// false when a file cannot be written.
bool writeStageTwoViews(Orvalis4Learn& learn, const std::filesystem::path& dir) {
    bool written = true;
    std::vector<std::string> names;
    std::vector<cv::Mat> images;
    learn.getStageTwoViews(names, images);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::filesystem::path file = dir / (names[i] + ".png");
        if (!cv::imwrite(file.string(), images[i])) {
            std::fprintf(stderr, "error: cannot write %s\n", file.string().c_str());
            written = false;
        }
    }
    const std::string report = learn.getStageTwoDefectReport();
    const std::filesystem::path textFile = dir / "defects.txt";
    std::ofstream text(textFile, std::ios::trunc);
    text << report;
    text.close();
    if (!text) {
        std::fprintf(stderr, "error: cannot write %s\n", textFile.string().c_str());
        written = false;
    }
    size_t defects = 0;
    for (const char c : report) defects += c == '\n';
    std::printf("stage two: %zu views and %zu defect(s) in %s\n", names.size(), defects - 1, dir.string().c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return kExitUsage;
    }
    std::string error;
    const PCBOfflineDataRef ref = LearnSetFolder::open(options.learnSet, &error);
    if (!ref.valid()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitCode(DataInvalid);
    }
    const cv::Mat panel = cv::imread(options.panel, cv::IMREAD_UNCHANGED);
    if (panel.empty()) {
        std::fprintf(stderr, "error: cannot read the panel image %s\n", options.panel.c_str());
        return kExitIo;
    }
    if (!makeFolder(options.out)) return kExitIo;
    if (options.stages >= 2 && !options.views.empty() && !makeFolder(options.views)) return kExitIo;

    // Held to the last stage: a run beside this one would mix its results
    // into the store this run's later stages read.
    const ResultStore store(ref.path2);
    const ResultStoreLock hold = store.lock(&error);
    if (!hold.held()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return hold.inUse() ? kExitStoreInUse : kExitIo;
    }

    Orvalis4Learn learn(ref);
    const LogEcho echo;
    learn.inputImage(panel);
    if (learn.getStatus() < 0) {
        std::printf("input image: status %d (%s)\n", learn.getStatus(), statusName(learn.getStatus()));
        std::fflush(stdout);
        echo.print();
        return exitCode(learn.getStatus());
    }
    for (int stage = 1; stage <= options.stages; ++stage) {
        bool kept = true;
        const int status = runStage(learn, stage, store, options.out, kept);
        if (stage == 2 && !options.views.empty()) kept = writeStageTwoViews(learn, options.views) && kept;
        if (status != Finished) return exitCode(status);
        // A lost blob would leave the next stage the store's earlier one.
        if (!kept) return kExitIo;
    }
    std::printf("blobs in %s, result store %s\n", options.out.c_str(), ref.path2.c_str());
    return 0;
}
