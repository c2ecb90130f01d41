// Replays a recording through the same frame step as the live tracker, for tuning the colors on
// footage and reproducing what was seen in the field. Exits 0 after the last frame; with --loop
// it plays the recording over and over until it is stopped.
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/options.h"
#include "app/process.h"
#include "capture/recording_source.h"
#include "gui/panels.h"

namespace {

const char* const usage =
    "usage: marker_tracker_replay [--loop] [--ranges FILE] [--period MS] [--snapshots DIR]\n"
    "                             SOURCE\n"
    "  SOURCE: a video file, an image sequence such as frames/%04d.png, or a folder that\n"
    "          marker_tracker --record or Ctrl+S kept frames in\n"
    "  --loop: start the recording again from its first frame each time it ends\n"
    "  --ranges FILE: start from the color ranges in FILE (the three lines of the table printed\n"
    "                 at the end) and keep every change in it; FILE is made at the first change\n"
    "  --period MS: wait MS milliseconds between frames (300 unless told otherwise); 0 plays\n"
    "                 the recording as fast as it can be processed (the windows then show 10\n"
    "                 frames a second)\n"
    "  --snapshots DIR: where Ctrl+S keeps a moment (beside the command file unless told)\n";

}  // namespace

int main(int argc, char** argv) {
    bool loop = false;
    RunOptions options;
    int next = 1;
    for (; next < argc; ++next) {
        if (std::strcmp(argv[next], "--help") == 0) {
            std::cout << usage << std::flush;
            return 0;
        }
        // An option's value comes before the source, the last word.
        const OptionRead read = readRunOption(argv, next, argc - 2, false, options);
        if (read == OptionRead::Invalid) {
            std::cerr << usage << std::flush;
            return 2;
        }
        if (read == OptionRead::NotOurs) {
            if (std::strcmp(argv[next], "--loop") == 0 && !loop) {
                loop = true;
            } else {
                break;
            }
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
    if (!prepareRun(options, "marker_tracker_replay", outputs, std::cerr)) {
        return 2;
    }
    auto recording = std::make_unique<RecordingSource>(source, loop);
    if (!recording->isOpened()) {
        std::cerr << "marker_tracker_replay: cannot open '" << source
                  << "' as a video file, an image sequence or a recording's folder" << std::endl;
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
    runFrameLoop(context, outputs);
    context.source.reset();
    endProcess();
}
