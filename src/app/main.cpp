// The live tracker: a camera, the slider panels and the four windows, one frame step after
// another until SIGINT, SIGTERM or SIGHUP.
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/options.h"
#include "app/process.h"
#include "capture/camera_device.h"
#include "capture/camera_source.h"
#include "gui/panels.h"

namespace {

// The usage is printed to standard output for --help with status 0. It goes to standard error with
// status 2 for any command line parseOptions refuses.
const char* const usage =
    "usage: marker_tracker [--camera DEVICE] [--ranges FILE] [--period MS]\n"
    "                      [--record DIR [--record-max-mb N]] [--snapshots DIR]\n"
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
    "  --record DIR: keep every frame processed in DIR, as read, losslessly, with an index of\n"
    "                 their times and lines; marker_tracker_replay DIR plays it. DIR is made if\n"
    "                 missing, and must hold no recording yet\n"
    "  --record-max-mb N: keep the newest frames within N MB, the oldest removed as new ones\n"
    "                 come (2000 unless told otherwise)\n"
    "  --snapshots DIR: where Ctrl+S keeps a moment (beside the command file unless told)\n"
    "  --list-cameras: print each capture device: its node, its name and its stable links\n"
    "  In the windows, Ctrl+L locks the camera's colors (white balance, exposure) where they\n"
    "  stand, and releases them; Ctrl+S keeps this moment in a folder named for the time.\n";

struct Options {
    std::string camera = defaultCamera;
    RunOptions run;
    bool listCameras = false;
};

// Whether `device` can name a camera: a number of at most nine digits, or a path. An empty
// name, one that starts like an option ("-1") and a longer number name none.
bool namesACamera(const std::string& device) {
    // `digits` is also true for an empty name, because find_first_not_of finds nothing. The empty
    // check below rules that case out. "2" must pass isCameraNumber, while "/dev/video2" is
    // accepted as a path.
    const bool digits = device.find_first_not_of("0123456789") == std::string::npos;
    return !device.empty() && device[0] != '-' && (!digits || isCameraNumber(device));
}

// The options, or nothing (after the usage, on standard output for --help) with `status` set.
bool parseOptions(int argc, char** argv, Options& options, int& status) {
    bool cameraGiven = false;
    bool valid = true;
    // The loop stops at the first invalid option, so a --help that comes after it is never seen.
    for (int i = 1; i < argc && valid; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::cout << usage << std::flush;
            status = 0;
            return false;
        }
        // `last` is argc - 1 and `recording` is true, so the live tracker also takes --record and
        // --record-max-mb. On Taken or Invalid, `i` is left on the value.
        const OptionRead read = readRunOption(argv, i, argc - 1, true, options.run);
        if (read != OptionRead::NotOurs) {
            valid = read == OptionRead::Taken;
        } else if (option == "--list-cameras" && !options.listCameras) {
            options.listCameras = true;
        } else if (option == "--camera" && i + 1 < argc && !cameraGiven) {
            options.camera = argv[++i];
            cameraGiven = true;
            valid = namesACamera(options.camera);
        } else {
            valid = false;
        }
    }
    // Listing the cameras takes no other option; a recording's budget needs a recording.
    if (!valid || (options.listCameras && argc > 2) ||
        (options.run.recordMaxMb && !options.run.record)) {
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
    // A false return means either --help (status 0) or a refused command line (status 2).
    if (!parseOptions(argc, argv, options, status)) {
        return status;
    }
    // The devices are listed before startProcess, so listing needs no display and installs no
    // signal handlers.
    if (options.listCameras) {
        return listCameras();
    }
    // startProcess ends the program with status 1 when no display can be reached. It runs before
    // any camera is opened.
    startProcess("marker_tracker");
    FrameOutputs outputs;
    // prepareRun has already written its one line to standard error.
    if (!prepareRun(options.run, "marker_tracker", outputs, std::cerr)) {
        return 2;
    }
    FrameContext context;
    createThresholdPanels();
    auto camera = std::make_unique<CameraSource>(options.camera, std::cerr, std::chrono::seconds(3),
                                                 stopRequested);
    // A period of 0 makes the camera source take every frame, as the usage describes for --period
    // 0.
    camera->takeEveryFrame(outputs.period.count() == 0);
    context.source = std::move(camera);
    // The colorLock value as it stands after prepareRun is handed to the camera's colors before
    // the loop starts.
    context.source->cameraColors()->keep(colorLock);
    claimOutputFiles(outputs, std::cerr);
    runFrameLoop(context, outputs);
    // The source is destroyed here because endProcess never returns: it ends through std::exit, or
    // by raising the stop signal and then calling std::_Exit.
    context.source.reset();
    endProcess();
}
