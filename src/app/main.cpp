// The live tracker: a camera, the slider panels and the four windows, one frame step after
// another until SIGINT, SIGTERM or SIGHUP.
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/process.h"
#include "capture/camera_device.h"
#include "capture/camera_source.h"
#include "gui/panels.h"

namespace {

const char* const usage =
    "usage: marker_tracker [--camera DEVICE] [--ranges FILE] [--period MS]\n"
    "       marker_tracker --list-cameras\n"
    "  Tracks the green, red and blue markers on a camera (camera 0 unless told otherwise).\n"
    "  --camera DEVICE: the camera to watch: a number (2 for /dev/video2), a device path, or a\n"
    "                 stable link such as /dev/v4l/by-id/usb-...-video-index0, which finds the\n"
    "                 camera again under a new number after a replug\n"
    "  --ranges FILE: start from the color ranges in FILE (the three lines of the table printed\n"
    "                 at the end, and the camera's color lock) and keep every change in it; FILE\n"
    "                 is made at the first change\n"
    "  --period MS: wait MS milliseconds between frames (300 unless told otherwise, about 3\n"
    "                 frames a second); 0 processes every frame the camera delivers, as it\n"
    "                 comes (the windows then show 10 frames a second)\n"
    "  --list-cameras: print each capture device: its node, its name and its stable links\n"
    "  In the windows, Ctrl+L locks the camera's colors (white balance, exposure) where they\n"
    "  stand, and releases them.\n";

struct Options {
    std::string camera = defaultCamera;
    const char* ranges = nullptr;
    std::optional<std::chrono::milliseconds> period;
    bool listCameras = false;
};

// Whether `device` can name a camera: a number of at most nine digits, or a path. An empty
// name, one that starts like an option ("-1") and a longer number name none.
bool namesACamera(const std::string& device) {
    const bool digits = device.find_first_not_of("0123456789") == std::string::npos;
    return !device.empty() && device[0] != '-' && (!digits || isCameraNumber(device));
}

// The options, or nothing (after the usage, on standard output for --help) with `status` set.
bool parseOptions(int argc, char** argv, Options& options, int& status) {
    bool cameraGiven = false;
    bool valid = true;
    for (int i = 1; i < argc && valid; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--help") {
            std::cout << usage << std::flush;
            status = 0;
            return false;
        }
        if (option == "--list-cameras" && !options.listCameras) {
            options.listCameras = true;
        } else if (option == "--ranges" && hasValue && !options.ranges) {
            options.ranges = argv[++i];
        } else if (option == "--camera" && hasValue && !cameraGiven) {
            options.camera = argv[++i];
            cameraGiven = true;
            valid = namesACamera(options.camera);
        } else if (option == "--period" && hasValue && !options.period) {
            options.period = parsePeriod(argv[++i]);
            valid = options.period.has_value();
        } else {
            valid = false;
        }
    }
    // Listing the cameras takes no other option.
    if (!valid || (options.listCameras && argc > 2)) {
        std::cerr << usage << std::flush;
        status = 2;
        return false;
    }
    return true;
}

// Prints the capture devices; status 1 where there is none.
int listCameras() {
    const std::vector<CaptureDevice> devices = listCaptureDevices();
    if (devices.empty()) {
        std::cerr << "marker_tracker: no video capture device found (no /dev/video* node that "
                     "captures pictures)"
                  << std::endl;
        return 1;
    }
    std::cout << formatCaptureDevices(devices) << std::flush;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int status = 0;
    if (!parseOptions(argc, argv, options, status)) {
        return status;
    }
    if (options.listCameras) {
        return listCameras();
    }
    startProcess("marker_tracker");
    FrameOutputs outputs;
    if (options.ranges &&
        !openRangesFile(outputs.rangesFile, options.ranges, "marker_tracker", std::cerr)) {
        return 2;
    }
    FrameContext context;
    createThresholdPanels();
    outputs.period = options.period.value_or(specifiedPeriod);
    auto camera = std::make_unique<CameraSource>(options.camera, std::cerr,
                                                 std::chrono::seconds(3), stopRequested);
    camera->takeEveryFrame(outputs.period.count() == 0);
    context.source = std::move(camera);
    context.source->cameraColors()->keep(colorLock);
    claimOutputFiles(outputs, std::cerr);
    runFrameLoop(context, outputs, false);
    context.source.reset();
    endProcess();
}
