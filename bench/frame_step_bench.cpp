// The frame step without camera, windows or wait, against the OpenCV work it cannot avoid.
// The command file goes to a temporary directory under TMPDIR (default /tmp).
//
//   BM_FrameStep/<W>x<H>      conversion, three masks, three localizations with overlay, the
//                             report line into a discarded stream, the command file's content
//                             and its atomic replacement in a temporary directory
//   BM_RequiredOpenCV/<W>x<H> cvtColor, then per color inRange, erode, dilate, the mask copy and
//                             findContours
//   BM_Identification/<W>x<H> which blob is each marker (identifyMarkers), and the pixels of the
//                             blobs identified, as the frame step does it after locating them,
//                             on the frame with a look-alike of each color beside its marker
//   BM_FrameStepPaced/<W>x<H> the frame step with frames a camera period (33.3 ms) apart
//   BM_FrameStepRecording/<W>x<H>  the same with --record on: each frame handed to the recording,
//                             encoded and written on the recording's own thread meanwhile, as
//                             at --period 0 with a 30 fps camera (the CPU column is the step's
//                             thread's own time)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "app/frame_loop.h"
#include "scene.h"

namespace {

// Hands out the same frame forever, copied into the step's buffer as a camera's read delivers
// it. The copy stands in for the camera and is left out of the timing. With `pace`, each frame
// comes that long after the last, as from a camera (the wait, asleep, is left out too).
class RepeatingSource : public FrameSource {
public:
    RepeatingSource(cv::Mat frame, benchmark::State& state,
                    std::chrono::microseconds pace = std::chrono::microseconds(0))
        : frame_(std::move(frame)), state_(state), pace_(pace) {}
    bool read(cv::Mat& frame) override {
        state_.PauseTiming();
        if (pace_.count() > 0) {
            next_ = std::max(next_ + pace_, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next_);
        }
        frame_.copyTo(frame);
        state_.ResumeTiming();
        return true;
    }

private:
    cv::Mat frame_;
    benchmark::State& state_;
    std::chrono::microseconds pace_;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

class DiscardingBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The three markers, sized to the frame, over a textured, noisy background.
cv::Mat realisticFrame(cv::Size size) {
    const int side = std::max(8, size.width / 24);
    return drawScene(size,
                     {{Green, {size.width / 5, size.height / 2}, side},
                      {Red, {size.width / 2, size.height / 4}, side},
                      {Blue, {size.width * 3 / 4, size.height * 2 / 3}, side}},
                     7);
}

void frameStep(benchmark::State& state, cv::Size size, bool recording, bool paced) {
    // The system's temporary directory, or TMPDIR.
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
    outputs.display = false;
    if (recording) {
        prepareRecordingFolder((directory / "recording").string());
        outputs.recording = std::make_unique<Recording>((directory / "recording").string(),
                                                        std::uint64_t(200) * 1000 * 1000);
    }
    FrameContext context;
    context.source = std::make_unique<RepeatingSource>(
        realisticFrame(size), state, std::chrono::microseconds(paced ? 33333 : 0));

    for (auto _ : state) {
        runFrameStep(context, outputs);
    }
    outputs.recording.reset();
    if (markerEverFound != 1 || outputs.commandFile.mode != CommandFile::Mode::Replacing) {
        state.SkipWithError("the markers were not found or the command file was not written");
    }
    std::filesystem::remove_all(directory);
}

void requiredOpenCv(benchmark::State& state, cv::Size size) {
    RepeatingSource camera(realisticFrame(size), state);
    cv::Mat cameraFeed;
    cv::Mat hsvFrame;
    cv::Mat masks[markerColorCount];
    for (auto _ : state) {
        // A freshly delivered frame, as the step gets, with the same untimed copy.
        camera.read(cameraFeed);
        cv::cvtColor(cameraFeed, hsvFrame, cv::COLOR_BGR2HSV);
        for (MarkerColor color : {Green, Red, Blue}) {
            const HsvRange& r = thresholdTable[color];
            cv::inRange(hsvFrame, cv::Scalar(r.hMin, r.sMin, r.vMin, 0),
                        cv::Scalar(r.hMax, r.sMax, r.vMax, 0), masks[color]);
            cv::erode(masks[color], masks[color],
                      cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
            cv::dilate(masks[color], masks[color],
                       cv::getStructuringElement(cv::MORPH_RECT, cv::Size(8, 8)));
            cv::Mat searched = masks[color].clone();
            std::vector<std::vector<cv::Point>> contours;
            std::vector<cv::Vec4i> hierarchy;
            cv::findContours(searched, contours, hierarchy, cv::RETR_CCOMP,
                             cv::CHAIN_APPROX_SIMPLE);
            benchmark::DoNotOptimize(contours.data());
        }
    }
}

// What identification costs in a frame step: its input located once, then identified over and
// over, its tracks carried on as in a run.
void identification(benchmark::State& state, cv::Size size) {
    const int side = std::max(8, size.width / 24);
    const cv::Mat frame = drawScene(size,
                                    {{Green, {size.width / 5, size.height / 2}, side},
                                     {Red, {size.width / 2, size.height / 4}, side},
                                     {Blue, {size.width * 3 / 4, size.height * 2 / 3}, side},
                                     {Green, {size.width / 10, size.height / 8}, side / 2},
                                     {Red, {size.width / 10, size.height * 3 / 4}, side * 2},
                                     {Blue, {size.width / 3, size.height * 7 / 8}, side}},
                                    7);
    cv::Mat hsv, masks[markerColorCount], drawn = frame.clone();
    convertToHsv(frame, hsv);
    MarkerFind finds[markerColorCount];
    IdentificationInput input;
    input.frame = size;
    for (MarkerColor color : {Green, Red, Blue}) {
        extractMask(hsv, thresholdTable[color], masks[color]);
        MarkerPosition position;
        finds[color] = locateMarker(position, masks[color], drawn);
        input.blobs[color] = &finds[color].outlines;
    }
    // The markers followed, as after a few frames.
    MarkerTracks tracks;
    for (MarkerColor color : {Green, Red, Blue}) {
        input.pins[color] = cv::Point(finds[color].outlines.front().center);
    }
    tracks = identifyMarkers(tracks, input).tracks;
    for (MarkerColor color : {Green, Red, Blue}) {
        input.pins[color].reset();
    }
    for (auto _ : state) {
        input.nowMs += 33;
        const Identification identified = identifyMarkers(tracks, input);
        for (MarkerColor color : {Green, Red, Blue}) {
            if (identified.chosen[color] >= 0) {
                benchmark::DoNotOptimize(
                    blobPixels(masks[color], finds[color].outlines[identified.chosen[color]]));
            }
        }
        tracks = identified.tracks;
    }
}

const cv::Size sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

}  // namespace

int main(int argc, char** argv) {
    for (const cv::Size& size : sizes) {
        const std::string suffix =
            "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        benchmark::RegisterBenchmark(("BM_FrameStep" + suffix).c_str(), frameStep, size, false,
                                     false)
            ->Unit(benchmark::kMicrosecond);
        for (const bool recording : {false, true}) {
            const std::string name = recording ? "BM_FrameStepRecording" : "BM_FrameStepPaced";
            benchmark::RegisterBenchmark((name + suffix).c_str(), frameStep, size, recording, true)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(90);
        }
        benchmark::RegisterBenchmark(("BM_RequiredOpenCV" + suffix).c_str(), requiredOpenCv, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Identification" + suffix).c_str(), identification, size)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
