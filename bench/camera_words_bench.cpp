// The cost of the words the camera window shows each frame: the markers' states formatted as the
// frame step formats them, and, on a display, shown over a 640x480 camera image and drawn by the
// toolkit (the words change every frame, as a lost marker's time does), against the same window
// drawn without them. Run under a display (tests/with-display) for the last two.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <opencv2/highgui.hpp>

#include "gui/camera_notes.h"
#include "gui/display_windows.h"
#include "outputs/marker_states.h"
#include "scene.h"

namespace {

const MarkerSightings sightings[markerColorCount] = {
    {true, 1, 1000.0, 400, {}}, {false, 0, 1000.0, 0, {}}, {true, 2, 3000.0, 800, {}}};

void BM_MarkerStatesFormatted(benchmark::State& state) {
    double now = 3000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(describeMarkerStates(sightings, now += 33));
    }
}
BENCHMARK(BM_MarkerStatesFormatted);

// The camera window drawn once per iteration, with the words changing each time or without any.
void cameraWindowDrawn(benchmark::State& state, bool words) {
    const cv::Mat image =
        drawScene({640, 480}, {{Green, {100, 300}, 40}, {Blue, {480, 300}, 40}}, 3);
    showInWindow(CameraWindow, image);
    cv::waitKey(200);
    double now = 3000;
    for (auto _ : state) {
        if (words) {
            showMarkerStates(describeMarkerStates(sightings, now += 33));
        }
        cv::pollKey();  // the toolkit draws what changed
    }
}
void BM_CameraWindowWithWords(benchmark::State& state) {
    cameraWindowDrawn(state, true);
}
void BM_CameraWindowWithoutWords(benchmark::State& state) {
    cameraWindowDrawn(state, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY")) {
        benchmark::RegisterBenchmark("BM_CameraWindowWithoutWords", BM_CameraWindowWithoutWords)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_CameraWindowWithWords", BM_CameraWindowWithWords)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
