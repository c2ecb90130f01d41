#include "frame_loop.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "process.h"
#include "shortcuts.h"
#include "teaching.h"
#include "window_layout.h"

bool normalizeFrame(cv::Mat& frame, int& lastType, std::ostream& messages) {
    const int type = frame.type();
    const bool changed = type != lastType;
    lastType = type;
    if (type == CV_8UC3) {
        return true;
    }
    if (type == CV_8UC1 || type == CV_8UC4) {
        if (changed) {
            messages << "Frames arrive as " << frame.channels()
                     << "-channel images; converting them to color." << std::endl;
        }
        cv::cvtColor(frame, frame, type == CV_8UC1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
        return true;
    }
    if (changed) {
        messages << "Frames arrive in an unsupported format (" << cv::typeToString(type)
                 << "); skipping them." << std::endl;
    }
    return false;
}

namespace {

// The mask of one color in `context`.
cv::Mat& maskOf(FrameContext& context, MarkerColor color) {
    switch (color) {
        case Green:
            return context.greenMask;
        case Red:
            return context.redMask;
        case Blue:
            break;
    }
    return context.blueMask;
}

// What the display windows show now, for clicks on them. The header shares the pixels of the
// loop's HSV image: the next frame's conversion overwrites them (at a new size it leaves them to
// this header alone), but that conversion and the next show both fall between two waits, and
// clicks are told only inside a wait, so a click always reads the frame on screen.
struct ShownFrame {
    cv::Mat hsvFrame;
    std::ostream* messages = nullptr;
};
ShownFrame shown;

// The teaches of this run, for Ctrl+Z.
TeachHistory teaches;

// Teaches a color from the shown frame at `point`: the marker's own color when the click was on
// the camera image, the window's color on a mask. The sliders follow; the frame step's next
// masks use the new range.
void teachAt(DisplayWindow window, cv::Point point) {
    const TaughtRange taught = teachRange(shown.hsvFrame, point);
    if (!taught.found) {
        *shown.messages << describePixel(shown.hsvFrame, point, thresholdTable) << std::endl;
        return;
    }
    const MarkerColor color =
        window == CameraWindow ? nearestMarkerColor(taught.hue) : static_cast<MarkerColor>(window);
    teaches.record({color, point, thresholdTable[color]});
    setThresholds(color, taught.range);
    *shown.messages << describeTeaching(color, point, taught) << std::endl;
}

// Ctrl+Z: the newest teach not yet undone.
void undoTeach() {
    if (!shown.messages) {
        return;
    }
    if (const std::optional<TeachHistory::Teach> teach = teaches.undo()) {
        setThresholds(teach->color, teach->before);
        *shown.messages << describeUndo(*teach) << std::endl;
    } else {
        *shown.messages << "Nothing to undo: no teach is left since the start." << std::endl;
    }
}

// Clicks arrive inside the GUI wait, on the loop's thread, between two frames. `userData` is
// the window's entry in windowIds.
void onDisplayClick(int event, int x, int y, int flags, void* userData) {
    if (event != cv::EVENT_LBUTTONDOWN || !shown.messages) {
        return;
    }
    if (flags & cv::EVENT_FLAG_SHIFTKEY) {
        teachAt(*static_cast<const DisplayWindow*>(userData), {x, y});
    } else {
        *shown.messages << describePixel(shown.hsvFrame, {x, y}, thresholdTable) << std::endl;
    }
}
const DisplayWindow windowIds[displayWindowCount] = {GreenMaskWindow, RedMaskWindow, BlueMaskWindow,
                                                     CameraWindow};

bool windowExists(const std::string& name) {
    try {
        return cv::getWindowProperty(name, cv::WND_PROP_AUTOSIZE) >= 0;
    } catch (const cv::Exception&) {
        return false;  // the toolkit has no window at all yet
    }
}

// Made right before its first show, sized to the image, in the plain style: the expanded one
// brings dialogs (Ctrl+S, Ctrl+P, a right click) that would hold the loop still. A closed one
// is only hidden and comes back at its next show, as it was.
// Its first place is its cell of the layout, for the size of its first image.
void showInWindow(DisplayWindow window, const cv::Mat& image) {
    static const char* const names[displayWindowCount] = {"green_threshold", "red_threshold",
                                                          "blue_threshold", "camera_feed"};
    const char* name = names[window];
    if (!windowExists(name)) {
        cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::setMouseCallback(name, onDisplayClick, const_cast<DisplayWindow*>(&windowIds[window]));
        placeNewWindow(name, planWindowPlaces(layoutScreen(), image.size()).images[window].tl());
    }
    cv::imshow(name, image);
}

// The GUI's events are handled by the toolkit's own event loop, which sleeps until an event,
// the end of the wait or a stop signal comes: OpenCV's key wait polls its event queue instead,
// waking the processor hundreds of times a second. Keys do not end the wait, so keys held down
// or pressed fast do not change the pace. Before the toolkit runs (no window made yet), OpenCV's
// wait stands in, in short slices, so a stop ends it within one.
void waitForGui(std::chrono::milliseconds duration) {
    if (stopRequested()) {
        return;
    }
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer end;
        end.setSingleShot(true);
        end.setTimerType(Qt::PreciseTimer);
        QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
        end.start(static_cast<int>(duration.count()));
        QSocketNotifier stop(stopSignalFd(), QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto left = duration; left.count() > 0 && !stopRequested();
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             end - std::chrono::steady_clock::now())) {
        cv::waitKey(
            static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 50)));
    }
}

}  // namespace

void showFrame(const FrameContext& context, std::ostream& messages) {
    showInWindow(GreenMaskWindow, context.greenMask);
    showInWindow(RedMaskWindow, context.redMask);
    showInWindow(BlueMaskWindow, context.blueMask);
    showInWindow(CameraWindow, context.cameraFeed);
    shown = {context.hsvFrame, &messages};
    onUndoKey(undoTeach);
}

namespace {

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

const bool countingCosts = std::getenv("MARKER_TRACKER_COSTS") != nullptr;

}  // namespace

StepResult runFrameStep(FrameContext& context, FrameOutputs& outputs) {
    const double started = countingCosts ? threadCpuMs() : 0;
    StepResult result = StepResult::NoFrame;
    if (context.source->read(context.cameraFeed)) {
        result = normalizeFrame(context.cameraFeed, context.lastFrameType, *outputs.messages)
                     ? StepResult::Processed
                     : StepResult::Skipped;
    }
    if (result == StepResult::Processed) {
        context.captured = context.source->captureTime().value_or(FrameTime::now());
        ++context.processedFrames;
        // Converted before anything is drawn, so the overlay never leaks into this frame's masks.
        convertToHsv(context.cameraFeed, context.hsvFrame);
        for (MarkerColor color : {Green, Red, Blue}) {
            cv::Mat& mask = maskOf(context, color);
            extractMask(context.hsvFrame, thresholdTable[color], mask);
            noteSighting(context.sightings[color],
                         locateMarker(context.positions[color], mask, context.cameraFeed),
                         context.captured);
        }
        const MarkerPosition* p = context.positions;
        const bool reportWasOpen = outputs.report->good();
        writePositionReport(p[Green], p[Red], p[Blue], *outputs.report);
        if (reportWasOpen && !outputs.report->good()) {
            *outputs.messages << "Standard output was closed; coordinate lines are no longer "
                                 "printed. The command file is still written."
                              << std::endl;
        }
        if (mayPublish(outputs.claim, outputs.commandFile.path, outputs.commandFile.what,
                       *outputs.messages)) {
            writeCommandFile(p[Green], p[Red], p[Blue], outputs.commandFile, *outputs.messages);
            publishFile(
                outputs.statusFile,
                formatStatusFile(context.processedFrames, context.captured, context.positions,
                                 context.sightings, outputs.commandFile.holds),
                *outputs.messages);
        }
        if (outputs.display) {
            showFrame(context, *outputs.messages);
        }
        if (countingCosts) {
            context.stepCpuMs.push_back(threadCpuMs() - started);
        }
    }
    // Also without a frame: the sliders and windows stay responsive while the camera is away.
    if (outputs.display) {
        restoreClosedPanels();
        waitForGui(std::chrono::milliseconds(300));
        settleNewWindows();
    }
    if (outputs.rangesFile) {
        saveRangesFile(*outputs.rangesFile, *outputs.messages);
    }
    return result;
}

void claimOutputFiles(FrameOutputs& outputs, std::ostream& messages) {
    claimFolder(outputs.claim, outputs.commandFile.path, outputs.commandFile.what, messages);
    if (outputs.claim.state == FolderClaim::State::Held) {
        const PublishedFile* const published[] = {&outputs.commandFile, &outputs.statusFile};
        for (const PublishedFile* file : published) {
            removeStaleTemporaries(file->path, file->what, std::chrono::minutes(1), messages);
        }
    }
}

void runFrameLoop(FrameContext& context, FrameOutputs& outputs, bool untilSourceEnds) {
    while (!stopRequested()) {
        const StepResult result = runFrameStep(context, outputs);
        relayStrayOutput();
        if (result == StepResult::NoFrame && untilSourceEnds) {
            break;
        }
    }
    std::vector<double>& costs = context.stepCpuMs;
    if (countingCosts && !costs.empty()) {
        std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
        *outputs.messages << "Costs: " << costs.size() << " frames processed; the frame step took "
                          << costs[costs.size() / 2] << " ms of processor time for one (median)."
                          << std::endl;
    }
}
