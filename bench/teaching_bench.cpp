// The cost of one teach (a Shift+click): teachRange over field scenes at three frame sizes,
// clicking each of the three markers in turn. It runs inside the GUI wait, so it is the longest
// the windows stand still for a teach.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "field_scene.h"
#include "vision/detection.h"
#include "vision/teaching.h"

namespace {

void teach(benchmark::State& state, cv::Size size) {
    struct Click {
        cv::Mat hsv;
        cv::Point point;
    };
    std::vector<Click> clicks;
    for (int seed = 0; seed < 4; ++seed) {
        const FieldScene scene = drawFieldScene(seed, size);
        cv::Mat hsv;
        convertToHsv(scene.image, hsv);
        for (const FieldMarker& marker : scene.markers) {
            clicks.push_back({hsv, clickOn(marker, seed)});
        }
    }
    size_t next = 0;
    for (auto _ : state) {
        const Click& click = clicks[next++ % clicks.size()];
        benchmark::DoNotOptimize(teachRange(click.hsv, click.point));
    }
}

const cv::Size sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

}  // namespace

int main(int argc, char** argv) {
    for (const cv::Size& size : sizes) {
        benchmark::RegisterBenchmark(
            ("BM_Teach/" + std::to_string(size.width) + "x" + std::to_string(size.height)).c_str(),
            teach, size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
