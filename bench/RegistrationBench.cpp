// Target matching against a one-step full-resolution search of the same
// targets, and mapper queries per second on one and on eight threads.
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "tools/board/SyntheticTargetBoard.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <vector>

namespace {

// The search half-size a registrator base reports by default.
const cv::Point kSearchError(32, 32);

// 200 targets on a 20 x 10 grid, 150 online pixels apart.
struct Board200 {
    // At 2 reference pixels per online pixel, the 300 pixel grid step below becomes the 150 online
    // pixels stated above.
    SyntheticTargetBoard board{cv::Size(3050, 1550), 2, 77};
    cv::Mat image;
    std::vector<TargetInitValue> initValues;
    Board200() {
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 20; ++c)
                board.addTarget(cv::Point(100 + 300 * c, 100 + 300 * r), cv::Point2f(5.3f, -4.6f));
        image = board.render();
        // The starting shift differs from the placed one by 0.3 and 0.4, far less than the search
        // half-size, so the true position lies within the search window.
        initValues = board.initValues({5.f, -5.f}, kSearchError);
    }
};

const Board200& board200() {
    static const Board200 board;
    return board;
}

void BM_RegistratorMatch200(benchmark::State& state) {
    const Board200& b = board200();
    size_t matched = 0;
    for (auto _ : state) {
        // A new registrator per iteration keeps pairs of earlier iterations out of the count; its
        // construction is part of the time.
        Registrator registrator{Registrator::Params()};
        registrator.matchRefTargetsToOnlineImage(b.image, b.board.targets(), b.initValues);
        matched = registrator.getPairedTargets().size();
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * 200);
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_RegistratorMatch200)->Unit(benchmark::kMillisecond);

// Baseline: each search window upsampled to reference resolution and matched
// against the full template in one step.
void BM_FullResolutionMatch200(benchmark::State& state) {
    const Board200& b = board200();
    // Has to agree with the scale given to the board, or template and upsampled window would
    // differ in size.
    const float scale = 2.f;
    int matched = 0;
    for (auto _ : state) {
        int found = 0;
        for (size_t t = 0; t < b.initValues.size(); ++t) {
            const cv::Mat& templ = b.board.targets()[t].templateImage;
            const cv::Size img(cvRound(templ.cols / scale), cvRound(templ.rows / scale));
            // onlineLoc serves as the template's top-left corner, with the search margin on both
            // sides. An 80 pixel template covers 40 online pixels, so the window is 104 wide, 208
            // after upsampling, and gives 129 score positions per axis.
            const cv::Rect window(b.initValues[t].onlineLoc - kSearchError, img + cv::Size(2 * kSearchError));
            cv::Mat upsampled, score;
            cv::resize(b.image(window), upsampled, cv::Size(), scale, scale, cv::INTER_LINEAR);
            cv::matchTemplate(upsampled, templ, score, cv::TM_CCOEFF_NORMED);
            double maxVal = 0;
            cv::minMaxLoc(score, nullptr, &maxVal);
            // Adds 1 for a peak above 0.5. The peak's position is not read, so this counts
            // detections without checking where they are.
            found += maxVal > 0.5;
        }
        matched = found;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 200);
    state.counters["matched"] = matched;
}
BENCHMARK(BM_FullResolutionMatch200)->Unit(benchmark::kMillisecond);

// The pairs follow one affine: online (1000, 1000) gives reference (1024, 983). Static
// initialization lets one thread build the mapper while others arriving at the same time wait.
const RegistrationMapper& sharedMapper() {
    static const RegistrationMapper mapper = [] {
        RegistrationMapper m{RegistrationMapper::Params()};
        std::vector<PairedTarget> pairs;
        cv::RNG rng(9);
        for (int p = 0; p < 400; ++p) {
            const cv::Point2f online(rng.uniform(0.f, 5000.f), rng.uniform(0.f, 4000.f));
            const cv::Point2f ref(online.x * 1.01f + 0.002f * online.y + 12.f, online.y * 0.99f - 7.f);
            pairs.emplace_back(p, online, ref);
        }
        m.addTargets(pairs);
        return m;
    }();
    return mapper;
}

// Many threads read one mapper at once, as the window stages do.
void BM_MapperRefToOnline(benchmark::State& state) {
    const RegistrationMapper& mapper = sharedMapper();
    // Seeding by thread index gives each thread its own query sequence, repeatable between runs.
    cv::RNG rng(static_cast<uint64_t>(state.thread_index()) + 1);
    for (auto _ : state) {
        // The ranges stay inside the area over which the pairs are spread. Drawing the point is
        // part of the measured time.
        const cv::Point2f ref(rng.uniform(100.f, 4900.f), rng.uniform(100.f, 3900.f));
        cv::Point2f online;
        benchmark::DoNotOptimize(mapper.mapRefToOnline(ref, online));
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time makes the item rate the combined throughput of the threads.
BENCHMARK(BM_MapperRefToOnline)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
