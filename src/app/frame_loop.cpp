#include "app/frame_loop.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "app/gestures.h"
#include "app/process.h"
#include "app/recorded.h"
#include "gui/camera_notes.h"
#include "gui/display_windows.h"
#include "gui/gui_wait.h"
#include "gui/panels.h"
#include "gui/shortcuts.h"
#include "outputs/console.h"
#include "outputs/marker_states.h"
#include "tuning/threshold_table.h"
#include "vision/outage_picture.h"

std::optional<std::chrono::milliseconds> parsePeriod(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::chrono::milliseconds period(std::stol(text));
    return period <= longestPeriod ? std::optional(period) : std::nullopt;
}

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

}  // namespace

namespace {

// The markers' states, and under them the camera's color lock for as long as it holds.
std::string cameraWindowWords(const FrameContext& context, const std::string& states) {
    const CameraColors* colors = context.source ? context.source->cameraColors() : nullptr;
    const std::string lock = colors ? colors->lockWords() : "";
    return lock.empty() ? states : states + "\n" + lock;
}

}  // namespace

void frameAsRead(const FrameContext& context, cv::Mat& into) {
    undoDrawing(context.cameraFeed, context.underDrawing, into);
}

void showFrame(const FrameContext& context) {
    showInWindow(GreenMaskWindow, context.greenMask);
    showInWindow(RedMaskWindow, context.redMask);
    showInWindow(BlueMaskWindow, context.blueMask);
    showInWindow(CameraWindow, context.cameraFeed);
    showMarkerStates(cameraWindowWords(
        context, describeMarkerStates(context.sightings, context.captured.steadyMs)));
    noteFrameOnScreen(context.hsvFrame);
}

void showOutage(FrameContext& context, const std::string& words) {
    if (context.outageShown == words) {
        // The picture stands, but a gesture's note and the lock still change over it.
        showMarkerStates(cameraWindowWords(context, words));
        return;
    }
    context.outageShown = words;
    const cv::Mat picture = outagePicture(context.cameraFeed, words);
    // The masks only once there were frames: before, the camera window alone tells the outage.
    for (MarkerColor color : {Green, Red, Blue}) {
        const cv::Mat& mask = maskOf(context, color);
        if (!mask.empty()) {
            showInWindow(static_cast<DisplayWindow>(color), cv::Mat::zeros(mask.size(), CV_8UC1));
        }
    }
    showInWindow(CameraWindow, picture);
    showMarkerStates(cameraWindowWords(context, words));
    noteFrameOnScreen(cv::Mat());
}

namespace {

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

const bool countingCosts = std::getenv("MARKER_TRACKER_COSTS") != nullptr;

}  // namespace

namespace {

// Reads a frame into `frame` and brings it to 8-bit BGR; without a frame, cameraFeed keeps the
// last one (for the windows of an outage).
StepResult readFrame(FrameContext& context, std::ostream& messages) {
    // The last frame's buffer reused where the source can, unless the recording still reads it.
    cv::Mat frame =
        context.feedHandedOver ? std::exchange(context.feedSpare, cv::Mat()) : context.cameraFeed;
    if (!context.source->read(frame)) {
        return StepResult::NoFrame;
    }
    if (!normalizeFrame(frame, context.lastFrameType, messages)) {
        return StepResult::Skipped;
    }
    context.cameraFeed = frame;
    context.feedHandedOver = false;
    return StepResult::Processed;
}

// Draws each find onto the camera image, green's, red's, then blue's, as locating each in turn
// draws them, keeping first what lies under the drawing.
void drawFinds(FrameContext& context, const MarkerFind (&finds)[markerColorCount]) {
    context.underDrawing.clear();
    for (MarkerColor color : {Green, Red, Blue}) {
        if (finds[color].found) {
            for (const cv::Rect& area :
                 findDrawingAreas(context.cameraFeed.size(), context.positions[color])) {
                context.underDrawing.emplace_back(area, context.cameraFeed(area).clone());
            }
        }
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        if (finds[color].found) {
            drawFind(context.cameraFeed, context.positions[color]);
        }
    }
}

// Which blob of each mask is the marker (see vision/marker_identity.h), from the teach clicks
// since the frame before and the tracks; the tracks move on, and what each mask showed is
// noted with it.
void identifyInFrame(FrameContext& context, const MarkerFind (&finds)[markerColorCount]) {
    IdentificationInput input;
    input.nowMs = context.captured.steadyMs;
    input.frame = context.cameraFeed.size();
    for (MarkerColor color : {Green, Red, Blue}) {
        input.blobs[color] = &finds[color].outlines;
        input.pins[color] = takeTeachPoint(color);
    }
    const Identification identified = identifyMarkers(context.tracks, input);
    context.tracks = identified.tracks;
    for (MarkerColor color : {Green, Red, Blue}) {
        std::optional<IdentifiedMarker> marker;
        if (const int chosen = identified.chosen[color]; chosen >= 0) {
            const Blob& blob = finds[color].outlines[chosen];
            marker = IdentifiedMarker{{blob.center.x, blob.center.y},
                                      blobPixels(maskOf(context, color), blob)};
        }
        noteSighting(context.sightings[color], finds[color], context.captured, marker);
    }
}

// Converts the frame, then masks and locates Green, Red and Blue in turn, then identifies each
// marker among its blobs.
void locateMarkers(FrameContext& context) {
    // Converted before anything is drawn, so the overlay never leaks into this frame's masks.
    convertToHsv(context.cameraFeed, context.hsvFrame);
    MarkerFind finds[markerColorCount];
    for (MarkerColor color : {Green, Red, Blue}) {
        cv::Mat& mask = maskOf(context, color);
        extractMask(context.hsvFrame, thresholdTable[color], mask);
        finds[color] = findMarker(context.positions[color], mask);
    }
    drawFinds(context, finds);
    identifyInFrame(context, finds);
}

void reportPositions(FrameContext& context, FrameOutputs& outputs) {
    const MarkerPosition* p = context.positions;
    const bool reportWasOpen = outputs.report->good();
    context.reportLine = formatPositionReport(p[Green], p[Red], p[Blue]);
    writePositionReport(p[Green], p[Red], p[Blue], *outputs.report);
    if (reportWasOpen && !outputs.report->good()) {
        *outputs.messages << "Standard output was closed; coordinate lines are no longer "
                             "printed. The command file is still written."
                          << std::endl;
    }
}

// Notes the time between this processed frame's files and the last one's; the recent ones
// tell the pace at which the files are renewed, camera and all.
void noteRenewal(FrameContext& context) {
    constexpr size_t kept = 16;
    const double now = FrameTime::now().steadyMs;
    if (context.lastRenewalMs >= 0) {
        context.renewalGapsMs.push_back(now - context.lastRenewalMs);
        if (context.renewalGapsMs.size() > kept) {
            context.renewalGapsMs.erase(context.renewalGapsMs.begin());
        }
    }
    context.lastRenewalMs = now;
}

// The status file's content as the loop stands: the median of the recent renewals' gaps for
// the pace, or the loop's own wait before there are any.
StatusReport statusReport(const FrameContext& context, const FrameOutputs& outputs) {
    StatusReport report;
    report.frame = context.processedFrames;
    report.captured = context.captured;
    report.frameSize = context.cameraFeed.size();
    std::vector<double> gaps = context.renewalGapsMs;
    if (gaps.empty()) {
        report.periodMs = outputs.display ? outputs.period.count() : 0;
    } else {
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        report.periodMs = std::lround(gaps[gaps.size() / 2]);
    }
    // A file renewed faster than a millisecond still claims one: a consumer's freshness rule of
    // twice the period then stays a time.
    report.periodMs = std::max(1L, report.periodMs);
    std::copy(std::begin(context.positions), std::end(context.positions), report.positions);
    std::copy(std::begin(context.sightings), std::end(context.sightings), report.sightings);
    report.offsets = outputs.commandFile.holds;
    if (const std::optional<RecordedFrame> recorded = context.source->recorded()) {
        report.recordedUnixSeconds = recorded->unixSeconds;
    }
    return report;
}

bool mayPublishFiles(FrameOutputs& outputs) {
    return mayPublish(outputs.claim, outputs.commandFile.path, outputs.commandFile.what,
                      *outputs.messages);
}

// The command file, then the status file, where this process is their writer.
// The status file's content is kept for a snapshot of the frame either way.
void publishFiles(FrameContext& context, FrameOutputs& outputs) {
    const bool writer = mayPublishFiles(outputs);
    if (writer) {
        const MarkerPosition* p = context.positions;
        writeCommandFile(p[Green], p[Red], p[Blue], outputs.commandFile, *outputs.messages);
        noteRenewal(context);
    }
    context.statusText = formatStatusFile(statusReport(context, outputs));
    if (writer) {
        publishFile(outputs.statusFile, context.statusText, *outputs.messages);
    }
}

// Why the status file is written without a frame.
enum class NoFrameBecause { CameraLost, RunEnded };

// The status file without a frame: no marker is seen; the time is now.
void publishStatusWithoutFrame(FrameContext& context, FrameOutputs& outputs,
                               NoFrameBecause because) {
    if (!mayPublishFiles(outputs)) {
        return;
    }
    noteNoFrames(context.sightings);
    StatusReport report = statusReport(context, outputs);
    report.captured = FrameTime::now();
    report.cameraLost = because == NoFrameBecause::CameraLost;
    report.running = because != NoFrameBecause::RunEnded;
    publishFile(outputs.statusFile, formatStatusFile(report), *outputs.messages);
}

// Brings back closed panels, then waits for the GUI; also without a frame, so the sliders and
// windows stay responsive while the camera is away.
void waitBetweenFrames(std::chrono::milliseconds period) {
    restoreClosedPanels();
    waitForGui(period, stopSignalFd());
    settleNewWindows();
}

// Whether the windows are to show this frame: every frame at the specified pace, and at a faster
// one no more than 10 a second (drawing four images at the camera's rate would cost more than
// the tracking), the first frame after a gap always.
bool showNow(FrameContext& context, const FrameOutputs& outputs) {
    const double now = FrameTime::now().steadyMs;
    if (outputs.period >= fastestShowing || now - context.lastShownMs >= fastestShowing.count()) {
        context.lastShownMs = now;
        return true;
    }
    return false;
}

// The ranges file and the live table and lock in step: what was changed in the file elsewhere
// is taken in, the sliders and the camera follow, and what changed here is kept in it.
void keepRangesInStep(FrameContext& context, FrameOutputs& outputs) {
    const RangesTakenIn takenIn = syncRangesFile(*outputs.rangesFile, *outputs.messages);
    for (MarkerColor color : takenIn.colors) {
        setThresholds(color, thresholdTable[color]);
    }
    CameraColors* colors = context.source->cameraColors();
    if (takenIn.lock && colors) {
        colors->keep(colorLock);
    }
}

}  // namespace

StepResult runFrameStep(FrameContext& context, FrameOutputs& outputs) {
    const double started = countingCosts ? threadCpuMs() : 0;
    const StepResult result = readFrame(context, *outputs.messages);
    if (result == StepResult::Processed) {
        context.captured = context.source->captureTime().value_or(FrameTime::now());
        ++context.processedFrames;
        context.outageShown.clear();
        startFromRecorded(context);
        locateMarkers(context);
        reportPositions(context, outputs);
        compareWithRecorded(context, outputs);
        publishFiles(context, outputs);
        keepInRecording(context, outputs);
        if (outputs.display && showNow(context, outputs)) {
            showFrame(context);
        }
        if (countingCosts) {
            context.stepCpuMs.push_back(threadCpuMs() - started);
        }
    } else if (result == StepResult::NoFrame && context.source->outage()) {
        publishStatusWithoutFrame(context, outputs, NoFrameBecause::CameraLost);
        if (outputs.display) {
            showOutage(context, context.source->outageWords());
        }
    }
    // No wait once a recording has ended: the stop is marked in the status file at once, not a
    // pace later, when a reader would already take the file for stale.
    if (outputs.display && !context.source->ended()) {
        waitBetweenFrames(outputs.period);
    }
    if (outputs.rangesFile) {
        keepRangesInStep(context, outputs);
    }
    tellWhatWasLeftOut(outputs);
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

void runFrameLoop(FrameContext& context, FrameOutputs& outputs) {
    if (outputs.display) {
        startGestures(*context.source, *outputs.messages);
        onCtrlKey('S', [&] { takeSnapshot(context, outputs); });
    }
    while (!stopRequested()) {
        const StepResult result = runFrameStep(context, outputs);
        relayStrayOutput();
        if (result == StepResult::NoFrame && context.source->ended()) {
            break;
        }
    }
    // Said at once, so a consumer stops acting now rather than once the file has gone stale.
    publishStatusWithoutFrame(context, outputs, NoFrameBecause::RunEnded);
    if (outputs.rangesFile) {
        syncRangesFileAtStop(*outputs.rangesFile, *outputs.messages);
    }
    if (outputs.recording) {
        outputs.recording->tellAtStop(*outputs.messages);
    }
    std::vector<double>& costs = context.stepCpuMs;
    if (countingCosts && !costs.empty()) {
        std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
        *outputs.messages << "Costs: " << costs.size() << " frames processed; the frame step took "
                          << costs[costs.size() / 2] << " ms of processor time for one (median)."
                          << std::endl;
    }
}
