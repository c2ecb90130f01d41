// Replays a recording through the same frame step as the live tracker, for tuning the colors on
// footage and reproducing what was seen in the field. Exits 0 after the last frame; with --loop
// it plays the recording over and over until it is stopped.
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/process.h"
#include "capture/recording_source.h"
#include "gui/panels.h"

namespace {

const char* const usage =
    "usage: marker_tracker_replay [--loop] [--ranges FILE] [--period MS] SOURCE\n"
    "  SOURCE: a video file or an image sequence such as frames/%04d.png\n"
    "  --loop: start the recording again from its first frame each time it ends\n"
    "  --ranges FILE: start from the color ranges in FILE (the three lines of the table printed\n"
    "                 at the end) and keep every change in it; FILE is made at the first change\n"
    "  --period MS: wait MS milliseconds between frames (300 unless told otherwise); 0 plays\n"
    "                 the recording as fast as it can be processed (the windows then show 10\n"
    "                 frames a second)\n";

}  // namespace

int main(int argc, char** argv) {
    bool loop = false;
    const char* ranges = nullptr;
    std::optional<std::chrono::milliseconds> period;
    int next = 1;
    for (; next < argc; ++next) {
        if (std::strcmp(argv[next], "--help") == 0) {
            std::cout << usage << std::flush;
            return 0;
        }
        if (std::strcmp(argv[next], "--loop") == 0 && !loop) {
            loop = true;
        } else if (std::strcmp(argv[next], "--ranges") == 0 && !ranges) {
            // Its file, then the source: "--ranges" last lacks its file.
            if (next + 1 >= argc - 1) {
                std::cerr << usage << std::flush;
                return 2;
            }
            ranges = argv[++next];
        } else if (std::strcmp(argv[next], "--period") == 0 && !period) {
            // Its value, then the source.
            if (next + 1 >= argc - 1 || !(period = parsePeriod(argv[next + 1]))) {
                std::cerr << usage << std::flush;
                return 2;
            }
            ++next;
        } else {
            break;
        }
    }
    // Exactly one source, last.
    if (next != argc - 1) {
        std::cerr << usage << std::flush;
        return 2;
    }
    const char* source = argv[next];
    startProcess("marker_tracker_replay");
    FrameOutputs outputs;
    outputs.period = period.value_or(specifiedPeriod);
    if (ranges && !openRangesFile(outputs.rangesFile, ranges, "marker_tracker_replay", std::cerr)) {
        return 2;
    }
    auto recording = std::make_unique<RecordingSource>(source, loop);
    if (!recording->isOpened()) {
        std::cerr << "marker_tracker_replay: cannot open '" << source
                  << "' as a video file or an image sequence" << std::endl;
        return 1;
    }
    // Without a wait, the next frames are decoded while one is processed.
    if (outputs.period < fastestShowing) {
        recording->readAhead(2);
    }
    FrameContext context;
    createThresholdPanels();
    context.source = std::move(recording);
    claimOutputFiles(outputs, std::cerr);
    runFrameLoop(context, outputs, true);
    context.source.reset();
    endProcess();
}
