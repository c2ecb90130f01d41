// A whole second of the live tracker's work at --period 0, windows included: 30 frames arriving
// a camera period (33.3 ms) apart, each through the frame step (conversion, masks, positions,
// the line into a discarded stream, the command and status files in a temporary directory), the
// windows shown 10 times a second and the toolkit's events handled after every frame, as the
// loop does. The time reported is the processor time of the whole process for that second
// (toolkit threads included), so 300 ms here is 30 % of one core. Run under a display
// (tests/with-display build/second_of_work_bench); without one, nothing is registered.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <thread>

#include "app/frame_loop.h"
#include "scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// Hands out the same scene, a camera period after the last one, as a 30 frames a second camera
// does: the wait sleeps, and costs no processor time.
class PacedSource : public FrameSource {
public:
    explicit PacedSource(cv::Mat frame) : frame_(std::move(frame)), next_(Clock::now()) {}
    bool read(cv::Mat& frame) override {
        std::this_thread::sleep_until(next_);
        next_ += std::chrono::microseconds(33333);
        frame_.copyTo(frame);
        return true;
    }

private:
    cv::Mat frame_;
    Clock::time_point next_;
};

class DiscardingBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void secondOfWork(benchmark::State& state, cv::Size size) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tracker-bench-XXXXXX").string();
    const std::filesystem::path directory = ::mkdtemp(pattern.data());
    DiscardingBuffer discard;
    std::ostream report(&discard);
    FrameOutputs outputs;
    outputs.report = &report;
    outputs.messages = &report;
    outputs.commandFile.path = (directory / "wheelchair_commands.txt").string();
    outputs.statusFile.path = (directory / "wheelchair_status.json").string();
    outputs.period = std::chrono::milliseconds(0);
    FrameContext context;
    const int side = std::max(8, size.width / 24);
    context.source = std::make_unique<PacedSource>(
        drawScene(size,
                  {{Green, {size.width / 5, size.height / 2}, side},
                   {Red, {size.width / 2, size.height / 4}, side},
                   {Blue, {size.width * 3 / 4, size.height * 2 / 3}, side}},
                  7));
    runFrameStep(context, outputs);  // the windows made and laid out
    for (auto _ : state) {
        for (int frame = 0; frame < 30; ++frame) {
            runFrameStep(context, outputs);
        }
    }
    std::filesystem::remove_all(directory);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY")) {
        for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080)}) {
            const std::string name =
                "BM_SecondOfWork/" + std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark(name.c_str(), secondOfWork, size)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->Iterations(5);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
