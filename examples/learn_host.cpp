// A small host of the learning library: loads a learn set from disk, reads a
// panel image, runs the learning stages in order and keeps every stage's
// result blob, in the learn set's result store (where the later stages read
// them) and in an output folder.
//
//   learn_host --learnset DIR --panel IMAGE [--out DIR] [--stages N] [--views DIR]
//
// Runs stages 1 to N (all three by default) and prints each stage's status
// and duration, and on standard error the "error: " lines this run logged.
// The run holds the learn set's result store and its output folders from its
// first stage to its last; a second run on any of them ends at once. The
// output folders hold this run's files only: what an earlier run left there
// under the names this host writes is removed first. After stage two, when
// --views is given, writes its views as PNG files and its defects as
// defects.txt there. The exit status is in usage() below.
#include "platform/offlinedata/AtomicFile.h"
#include "platform/offlinedata/FolderLock.h"
#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/ResultStore.h"
#include "platform/zfilelog/ZFilelog.h"
#include "learning/flow/Orvalis4Learn.h"

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Codes no stage status maps to (a status maps to 1..16 or 100..104).
constexpr int kExitUsage = 64;          // bad arguments
constexpr int kExitInternal = 70;       // a status this host does not know, or a failure of the host itself
constexpr int kExitIo = 74;             // an input that cannot be read, an output that cannot be written
constexpr int kExitInUse = 75;          // another run holds the result store or an output folder

struct Options {
    std::string learnSet;
    std::string panel;
    std::string out = "learn-out";
    int stages = 3;
    std::string views;
    bool help = false;
};

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: learn_host --learnset DIR --panel IMAGE [--out DIR] [--stages 1..3] [--views DIR]\n"
                 "exit status:\n"
                 "  0        every stage finished (status 2)\n"
                 "  1..16    a stage ended with the error status -N (16: the learn set cannot be read)\n"
                 "  100..104 a stage stopped with status 0, 1, 3 or 4 (100 + the status)\n"
                 "  64       bad arguments\n"
                 "  70       a stage ended with a status this host does not know, or the host failed\n"
                 "  74       the panel cannot be read, or an output folder, blob or view cannot be written\n"
                 "  75       the learn set's result store or an output folder is in use by another run\n");
}

bool parse(int argc, char** argv, Options& o) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        o.help = true;
        return true;
    }
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[i + 1];
        // An empty folder or file name names nothing; it is never the default.
        if (value.empty()) return false;
        if (flag == "--learnset") {
            o.learnSet = value;
        } else if (flag == "--panel") {
            o.panel = value;
        } else if (flag == "--out") {
            o.out = value;
        } else if (flag == "--views") {
            o.views = value;
        } else if (flag == "--stages" && value.size() == 1 && value[0] >= '1' && value[0] <= '3') {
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
        default: return nullptr;
    }
}

// Every status listed above has a code of its own; any other one (which no
// stage sets) must not wrap into a code that means something else.
int exitCode(int status) {
    if (statusName(status) == nullptr) return kExitInternal;
    return status < 0 ? -status : 100 + status;
}

void printStatus(const char* what, int status) {
    const char* name = statusName(status);
    std::printf("%s: status %d (%s)", what, status, name != nullptr ? name : "unknown");
}

// One line, whatever the exception's text holds.
std::string oneLine(const std::exception& e) {
    const auto* cv = dynamic_cast<const cv::Exception*>(&e);
    std::string text = cv != nullptr ? cv->err : e.what();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// The "error: " records this run logs, shown on standard error after the
// step that logged them. They come from the logger's sink, in this process,
// so a run never shows another run's lines, and shows its own also when the
// log file cannot be written (which it says once).
class RunErrors {
public:
    RunErrors() {
        ZFilelog::setSink([this](const std::string& file, const std::string&, const std::string& message, int error) {
            if (error != 0 && !warned_.exchange(true))
                std::fprintf(stderr, "warning: cannot write the log file %s (%s); errors are shown here only\n",
                             file.c_str(), std::strerror(error));
            if (message.rfind("error: ", 0) != 0) return;
            const std::lock_guard<std::mutex> guard(mutex_);
            if (collecting_) lines_.push_back(message);
        });
    }
    ~RunErrors() { ZFilelog::setSink(nullptr); }
    RunErrors(const RunErrors&) = delete;
    RunErrors& operator=(const RunErrors&) = delete;

    // From now on, the lines logged are kept to be shown.
    void begin() {
        const std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
        collecting_ = true;
    }

    // Shows the lines kept since begin() and stops keeping them; the host
    // reports what it does after the step itself.
    void show() {
        const std::lock_guard<std::mutex> guard(mutex_);
        collecting_ = false;
        for (const std::string& line : lines_) std::fprintf(stderr, "%s\n", line.c_str());
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    bool collecting_ = false;
    std::atomic<bool> warned_{false};
};

// The folder, made when missing; false, with the reason said, when it cannot be.
bool makeFolder(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int cause = ec ? ec.value() : ENOTDIR;
    if (fs::is_directory(dir, ec)) return true;
    std::fprintf(stderr, "error: cannot create the folder %s (%s)\n", dir.c_str(), std::strerror(cause));
    return false;
}

// Replaced whole or not at all, as the store does: a full disk or a killed
// run must not leave an empty or cut file under its name.
bool writeFile(const fs::path& file, const void* data, size_t size) {
    std::string reason;
    if (AtomicFile::replace(file.string(), data, size, &reason)) return true;
    std::fprintf(stderr, "error: cannot write %s (%s)\n", file.string().c_str(), reason.c_str());
    return false;
}

bool writeBlob(const cv::Mat& blob, const fs::path& file) {
    const cv::Mat bytes = blob.isContinuous() ? blob : blob.clone();
    return writeFile(file, bytes.data, bytes.total());
}

bool writePng(const cv::Mat& image, const fs::path& file) {
    std::vector<uchar> png;
    try {
        if (!cv::imencode(".png", image, png)) throw std::runtime_error("the image cannot be encoded");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: cannot write %s (%s)\n", file.string().c_str(), oneLine(e).c_str());
        return false;
    }
    return writeFile(file, png.data(), png.size());
}

// The names this host writes into its folders, and the temporaries of them
// that a killed run leaves.
bool isBlobOutput(const std::string& name) {
    return name == "stage1.blob" || name == "stage2.blob" || name == "stage3.blob";
}

bool isViewOutput(const std::string& name) {
    static const std::string micro = "microreg_window_", png = ".png";
    if (name == "defects.txt" || name == "windows_by_pass.png" || name == "result.png") return true;
    if (name.size() <= micro.size() + png.size() || name.rfind(micro, 0) != 0 ||
        name.compare(name.size() - png.size(), png.size(), png) != 0)
        return false;
    for (size_t i = micro.size(); i < name.size() - png.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Removes what an earlier run wrote into `dir` under this host's names, so
// that the folder shows this run's files only.
bool clearEarlierOutputs(const fs::path& dir, bool (*isOutput)(const std::string&)) {
    std::error_code ec;
    std::vector<fs::path> earlier;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string target;
        if (isOutput(name) || (AtomicFile::isTemporary(name, &target) && isOutput(target)))
            earlier.push_back(it->path());
    }
    if (ec) {
        std::fprintf(stderr, "error: cannot read the folder %s (%s)\n", dir.string().c_str(), ec.message().c_str());
        return false;
    }
    for (const fs::path& file : earlier) {
        if (fs::remove(file, ec) || !ec) continue;
        std::fprintf(stderr, "error: cannot remove the earlier output %s (%s)\n", file.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

// The folders a run holds, each once: one process cannot take a folder twice.
class FolderHolds {
public:
    // 0 when `dir` is held now (or was already), else the exit status.
    int hold(const std::string& dir, const char* what) {
        std::error_code ec;
        for (const fs::path& held : held_)
            if (fs::equivalent(held, dir, ec)) return 0;
        std::string error;
        FolderLock lock = FolderLock::tryAcquire(dir, what, &error);
        if (!lock.held()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return lock.inUse() ? kExitInUse : kExitIo;
        }
        held_.push_back(dir);
        locks_.push_back(std::move(lock));
        return 0;
    }

    // A folder held by other means (the result store).
    void add(const std::string& dir) { held_.push_back(dir); }

private:
    std::vector<fs::path> held_;
    std::vector<FolderLock> locks_;
};

// Runs one stage and keeps its blob; returns its status. kept becomes false
// when the blob did not reach the result store or the output folder.
int runStage(Orvalis4Learn& learn, int stage, const ResultStore& store, const fs::path& out, RunErrors& errors,
             bool& kept) {
    static const char* const names[] = {"stage one", "stage two", "stage three"};
    errors.begin();
    const auto start = std::chrono::steady_clock::now();
    cv::Mat blob;
    switch (stage) {
        case 1: learn.learnStageOne(); blob = learn.getSerializedResultStageOne(); break;
        case 2: learn.learnStageTwo(); blob = learn.getSerializedResultStageTwo(); break;
        default: learn.learnStageThree(); blob = learn.getSerializedResultStageThree(); break;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const int status = learn.getStatus();
    printStatus(names[stage - 1], status);
    std::printf(", %.1f ms\n", ms);
    std::fflush(stdout);
    errors.show();
    std::string error;
    kept = true;
    if (!store.put(blob, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        kept = false;
    }
    kept = writeBlob(blob, out / ("stage" + std::to_string(stage) + ".blob")) && kept;
    return status;
}

// Stage two's views as DIR/<name>.png and its defects as DIR/defects.txt;
// false when a file cannot be written.
bool writeStageTwoViews(Orvalis4Learn& learn, const fs::path& dir) {
    bool written = true;
    std::vector<std::string> names;
    std::vector<cv::Mat> images;
    learn.getStageTwoViews(names, images);
    for (size_t i = 0; i < names.size(); ++i) written = writePng(images[i], dir / (names[i] + ".png")) && written;
    const std::string report = learn.getStageTwoDefectReport();
    written = writeFile(dir / "defects.txt", report.data(), report.size()) && written;
    if (!written) return false;
    size_t lines = 0;
    for (const char c : report) lines += c == '\n';
    // The first line names the columns.
    std::printf("stage two: %zu views and %zu defect(s) in %s\n", names.size(), lines > 0 ? lines - 1 : 0,
                dir.string().c_str());
    return true;
}

cv::Mat readPanel(const std::string& file, std::string& cause) {
    try {
        return cv::imread(file, cv::IMREAD_UNCHANGED);
    } catch (const std::exception& e) {
        cause = oneLine(e);
        return cv::Mat();
    }
}

int run(const Options& options, RunErrors& errors) {
    std::string error;
    const PCBOfflineDataRef ref = LearnSetFolder::open(options.learnSet, &error);
    if (!ref.valid()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitCode(DataInvalid);
    }
    std::string cause;
    const cv::Mat panel = readPanel(options.panel, cause);
    if (panel.empty()) {
        std::fprintf(stderr, "error: cannot read the panel image %s%s\n", options.panel.c_str(),
                     cause.empty() ? "" : (" (" + cause + ")").c_str());
        return kExitIo;
    }
    if (!makeFolder(options.out)) return kExitIo;
    if (!options.views.empty() && !makeFolder(options.views)) return kExitIo;

    // Held to the last stage: a run beside this one would mix its results
    // into the store this run's later stages read, or its files into this
    // run's output folders.
    const ResultStore store(ref.path2);
    const ResultStoreLock hold = store.lock(&error);
    if (!hold.held()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return hold.inUse() ? kExitInUse : kExitIo;
    }
    FolderHolds folders;
    folders.add(ref.path2);
    if (const int code = folders.hold(options.out, "output folder")) return code;
    if (!options.views.empty()) {
        if (const int code = folders.hold(options.views, "output folder")) return code;
    }
    if (!clearEarlierOutputs(options.out, isBlobOutput)) return kExitIo;
    if (!options.views.empty() && !clearEarlierOutputs(options.views, isViewOutput)) return kExitIo;

    Orvalis4Learn learn(ref);
    errors.begin();
    learn.inputImage(panel);
    if (learn.getStatus() < 0) {
        printStatus("input image", learn.getStatus());
        std::printf("\n");
        std::fflush(stdout);
        errors.show();
        return exitCode(learn.getStatus());
    }
    errors.show();
    for (int stage = 1; stage <= options.stages; ++stage) {
        bool kept = true;
        const int status = runStage(learn, stage, store, options.out, errors, kept);
        if (stage == 2 && !options.views.empty()) kept = writeStageTwoViews(learn, options.views) && kept;
        if (status != Finished) return exitCode(status);
        // A lost blob would leave the next stage the store's earlier one.
        if (!kept) return kExitIo;
    }
    std::printf("blobs in %s, result store %s\n", options.out.c_str(), ref.path2.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage(stderr);
        return kExitUsage;
    }
    if (options.help) {
        usage(stdout);
        return 0;
    }
    RunErrors errors;
    try {
        return run(options, errors);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "error: %s\n", oneLine(e).c_str());
        return kExitInternal;
    }
}
