// Stage two of the learning flow on a dense generated panel of about
// 8192 x 8192 (windows edge to edge), at 1, 4 and 8 threads (OpenMP and
// OpenCV's own pool), against one 5 x 5 Gaussian blur of the same panel on
// as many threads, timed in the same run:
//   ratio      stage two time / blur time
//   speedup    one-thread stage two time / this time (one-thread run first)
//   identical  1 when the stage-two blob equals the one-thread blob
//   <step>     share of the stage's time per step group
//   peak_mb    peak resident memory of the process so far
#include "learning/flow/PCBLearningFlow.h"
#include "platform/offlinedata/ResultStore.h"
#include "tools/board/SyntheticBoard.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct Panel {
    board::SyntheticBoard board;
    PCBOfflineDataRef ref;
};

// The result store of this run: a folder of its own under the temp folder,
// so that runs at the same time do not share it, removed at exit.
class StoreFolder {
public:
    StoreFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-stage-two-bench-XXXXXX").string();
        if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
        path_ = pattern;
    }
    ~StoreFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The board and a stored stage one, made once.
const Panel& panel() {
    static const std::unique_ptr<Panel> p = [] {
        auto q = std::make_unique<Panel>();
        board::BoardOptions o;
        o.seed = 1;
        o.denseSide = 8192;
        q->board = board::generateBoard(o);
        q->ref = q->board.learnSet;
        static const StoreFolder store;
        q->ref.path2 = store.string();
        PCBLearningFlow one(q->ref);
        one.inputImage(q->board.panel);
        one.learnStageOne();
        ResultStore(q->ref.path2).put(one.getSerializedResultStageOne());
        return q;
    }();
    return *p;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double blurSeconds(const cv::Mat& image) {
    cv::Mat out;
    const auto start = std::chrono::steady_clock::now();
    cv::GaussianBlur(image, out, cv::Size(5, 5), 0);
    return seconds(start);
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// 0 until the one-thread run has been timed.
double& oneThreadSeconds() {
    static double s = 0;
    return s;
}

cv::Mat& oneThreadBlob() {
    static cv::Mat b;
    return b;
}

void BM_StageTwo(benchmark::State& state) {
    const Panel& p = panel();
    const int threads = static_cast<int>(state.range(0));
    // OpenCV keeps its own pool: bound it too, so one thread means one.
    const int before = omp_get_max_threads();
    const int cvBefore = cv::getNumThreads();
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    double stage = 0, blur = 0;
    int runs = 0;
    std::map<std::string, double> steps;
    cv::Mat blob;
    bool finished = true;
    for (auto _ : state) {
        PCBLearningFlow flow(p.ref);
        flow.inputImage(p.board.panel);
        blur += blurSeconds(p.board.panel);
        const auto start = std::chrono::steady_clock::now();
        flow.learnStageTwo();
        const double s = seconds(start);
        state.SetIterationTime(s);
        stage += s;
        ++runs;
        finished = finished && flow.getStatus() == 2;
        for (const PCBLearningFlow::StepTime& t : flow.stageTwoStepTimes()) steps[t.name] += t.seconds;
        blob = flow.getSerializedResultStageTwo();
    }
    omp_set_num_threads(before);
    cv::setNumThreads(cvBefore);
    if (!finished) state.SkipWithError("stage two did not finish");
    stage /= runs;
    blur /= runs;
    if (threads == 1) {
        oneThreadSeconds() = stage;
        oneThreadBlob() = blob;
    }
    state.counters["ratio"] = stage / blur;
    state.counters["blur_ms"] = blur * 1000;
    if (oneThreadSeconds() > 0) state.counters["speedup"] = oneThreadSeconds() / stage;
    if (!oneThreadBlob().empty())
        state.counters["identical"] =
            oneThreadBlob().size() == blob.size() && cv::countNonZero(oneThreadBlob() != blob) == 0;
    for (const auto& s : steps) state.counters[s.first] = s.second / runs / stage;
    state.counters["peak_mb"] = peakMegabytes();
}

// One thread first: the others compare against it.
BENCHMARK(BM_StageTwo)->Arg(1)->Arg(4)->Arg(8)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
