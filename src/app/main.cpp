// The live tracker: camera 0, the slider panels and the four windows, one frame step after
// another until SIGINT, SIGTERM or SIGHUP.
#include <cstring>
#include <iostream>

#include "app/frame_loop.h"
#include "app/process.h"
#include "capture/camera_source.h"
#include "gui/panels.h"

namespace {

const char* const usage =
    "usage: marker_tracker [--ranges FILE]\n"
    "  Tracks the green, red and blue markers on camera 0.\n"
    "  --ranges FILE: start from the color ranges in FILE (the three lines of the table printed\n"
    "                 at the end) and keep every change in it; FILE is made at the first change\n";

}  // namespace

int main(int argc, char** argv) {
    const char* ranges = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << usage << std::flush;
            return 0;
        }
        if (std::strcmp(argv[i], "--ranges") != 0 || i + 1 == argc || ranges) {
            std::cerr << usage << std::flush;
            return 2;
        }
        ranges = argv[++i];
    }
    startProcess("marker_tracker");
    FrameOutputs outputs;
    if (ranges && !openRangesFile(outputs.rangesFile, ranges, "marker_tracker", std::cerr)) {
        return 2;
    }
    FrameContext context;
    createThresholdPanels();
    context.source = std::make_unique<CameraSource>(cameraIndex);
    claimOutputFiles(outputs, std::cerr);
    runFrameLoop(context, outputs, false);
    context.source.reset();
    endProcess();
}
