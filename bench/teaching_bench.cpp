// The cost of each teaching gesture, as it runs inside the GUI wait (the windows stand still for
// as long): a teach (Shift+click), an add in another light with the teach's sample (Ctrl+Shift+
// click) and a remove of what else the mask holds (Ctrl+click), on field scenes with markers on
// and against their own color at three frame sizes, each marker clicked in turn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "field_measures.h"
#include "field_scene.h"
#include "vision/detection.h"
#include "vision/teaching.h"

namespace {

// One marker of a scene, taught in the light as taken, with the scene in a dimmer light for the
// add.
struct Case {
    cv::Mat hsv, dimmerHsv;
    cv::Point point;
    TaughtRange taught;
    cv::Point other;  // a point of what else the taught range takes in, or (-1,-1)
};

std::vector<Case> casesAt(cv::Size size) {
    std::vector<Case> cases;
    for (int seed = 0; seed < 4; ++seed) {
        const FieldScene scene = drawFieldScene(seed, size, fiveLights[0], {true, true});
        const FieldScene dimmer = drawFieldScene(seed, size, fiveLights[1], {true, true});
        Case c;
        convertToHsv(scene.image, c.hsv);
        convertToHsv(dimmer.image, c.dimmerHsv);
        for (const FieldMarker& marker : scene.markers) {
            c.point = clickOn(marker, seed);
            c.taught = teachRange(c.hsv, c.point);
            // Where the teach isolates the marker, the remove is of the nearest look-alike a
            // wide range would take in: the same place a Ctrl+click would be.
            const HsvRange wide =
                c.taught.taught ? c.taught.range : defaultThresholds[marker.color];
            c.other = otherBlobPoint(c.hsv, wide, marker);
            if (c.other.x < 0) {
                c.other = marker.ground.x >= 0 ? marker.ground : c.point + cv::Point(60, 0);
            }
            cases.push_back(c);
        }
    }
    return cases;
}

std::vector<HsvRange> samplesOf(const TaughtRange& taught) {
    return taught.sample ? std::vector<HsvRange>{*taught.sample} : std::vector<HsvRange>{};
}

// Runs `gesture` on each case in turn.
template <typename Gesture>
void overCases(benchmark::State& state, cv::Size size, Gesture gesture) {
    const std::vector<Case> cases = casesAt(size);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gesture(cases[next++ % cases.size()]));
    }
}

void teach(benchmark::State& state, cv::Size size) {
    overCases(state, size, [](const Case& c) { return teachRange(c.hsv, c.point); });
}

void add(benchmark::State& state, cv::Size size) {
    overCases(state, size, [](const Case& c) {
        return addToRange(c.dimmerHsv, c.point, c.taught.range, samplesOf(c.taught));
    });
}

void remove(benchmark::State& state, cv::Size size) {
    overCases(state, size, [](const Case& c) {
        return removeFromRange(c.hsv, c.other, c.taught.range, samplesOf(c.taught), c.point);
    });
}

const cv::Size sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, void (*)(benchmark::State&, cv::Size)> gestures[] = {
        {"BM_Teach", teach}, {"BM_Add", add}, {"BM_Remove", remove}};
    for (const auto& [name, gesture] : gestures) {
        for (const cv::Size& size : sizes) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(size.width) +
                                          "x" + std::to_string(size.height))
                                             .c_str(),
                                         gesture, size)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
