#pragma once
// One pass of the tracker's loop, and the windows it shows.

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "capture/frame_source.h"
#include "outputs/command_file.h"
#include "outputs/published_file.h"
#include "outputs/recording.h"
#include "outputs/report_line.h"
#include "outputs/snapshot.h"
#include "outputs/status_file.h"
#include "tuning/ranges_file.h"
#include "vision/detection.h"
#include "vision/marker_identity.h"

// The loop's wait between frames unless told otherwise (--period), about three frames a second.
constexpr std::chrono::milliseconds specifiedPeriod(300);
// The longest wait --period takes: a minute.
constexpr std::chrono::milliseconds longestPeriod(60000);
// Below this wait the windows show at most one frame in it (10 a second), though every frame is
// tracked, reported and written.
constexpr std::chrono::milliseconds fastestShowing(100);

// What the loop keeps from one frame to the next. The images keep their buffers across frames.
struct FrameContext {
    std::unique_ptr<FrameSource> source;  // the camera, or a recording
    cv::Mat cameraFeed;                   // the frame as read, then drawn on by the frame step
    // What lay under the frame step's drawing, so the frame as read can be had again (see
    // frameAsRead) without a copy of every frame.
    DrawnOver underDrawing;
    // Whether cameraFeed's pixels were handed to the recording, which reads them on its own
    // thread: the next read then goes into feedSpare (a buffer the recording is done with, or
    // none), not over them.
    bool feedHandedOver = false;
    cv::Mat feedSpare;
    cv::Mat hsvFrame;
    cv::Mat greenMask;
    cv::Mat redMask;
    cv::Mat blueMask;
    MarkerPosition positions[markerColorCount];   // indexed by MarkerColor
    MarkerSightings sightings[markerColorCount];  // likewise
    MarkerTracks tracks;                          // which blob is each marker, frame to frame
    long processedFrames = 0;                     // frames processed since the start
    FrameTime captured;                           // when the frame last processed was captured
    std::vector<double> renewalGapsMs;            // between the last processed frames' files
    double lastRenewalMs = -1;                    // steady clock, at the last processed frame
    int lastFrameType = -1;                       // to tell about an unusual frame format once
    double lastShownMs = -1e9;  // steady clock, when the windows last showed a frame
    std::string outageShown;    // the words the windows show for an outage; empty while frames come
    // Of the frame last processed: the positions its step started from and whether any marker
    // had been found before it, its report line and its status file's content.
    MarkerPosition positionsBefore[markerColorCount];
    bool foundBefore = false;
    std::string reportLine;
    std::string statusText;
    bool toldLinesDiffer = false;  // a replay's lines told once to differ from the recorded
    // With MARKER_TRACKER_COSTS set: the processor time this thread spent on each processed
    // frame's step up to the wait (the GUI's own work in the wait aside), in ms.
    std::vector<double> stepCpuMs;
};

// Where one frame's results go. The live program uses these defaults; tests and benchmarks swap
// in string streams, a temporary directory and no display.
struct FrameOutputs {
    std::ostream* report = &std::cout;    // the per-frame coordinate line
    std::ostream* messages = &std::cerr;  // for the operator, once per event
    CommandFile commandFile;
    StatusFile statusFile;  // beside the command file
    FolderClaim claim;      // whether this process is the one writer of the files it publishes
    std::optional<RangesFile> rangesFile;  // where the table is kept across runs, if anywhere
    bool display = true;  // show the four windows and wait `period` for the GUI after each step
    std::chrono::milliseconds period = specifiedPeriod;  // the wait between frames
    std::unique_ptr<Recording> recording;  // what was processed, kept (--record), if at all
    std::unique_ptr<Snapshots> snapshots;  // where Ctrl+S keeps a moment
};

// The wait --period names: a whole number of milliseconds from 0 to longestPeriod; nothing for
// anything else.
std::optional<std::chrono::milliseconds> parsePeriod(const std::string& text);

// Makes this process the one writer of the files it publishes beside the command file (see
// claimFolder), and removes what a killed run of an earlier writer left there.
void claimOutputFiles(FrameOutputs& outputs, std::ostream& messages);

// Brings a frame to 8-bit BGR in place: gray and BGRA 8-bit frames are converted, anything else
// is refused. Tells `messages` once whenever the incoming format changes to an unusual one
// (`lastType` remembers the previous format). Returns false to skip the frame.
bool normalizeFrame(cv::Mat& frame, int& lastType, std::ostream& messages);

// What one pass of the loop did with its frame.
enum class StepResult {
    Processed,  // a frame was read and went through every step
    Skipped,    // a frame came in a format that cannot be processed
    NoFrame,    // the source delivered nothing: a camera outage, or the end of a recording
};

// One pass of the loop: read a frame, convert it, mask and locate Green, Red and Blue, write the
// report line, the command file and then the status file, show the windows and wait, then bring
// the ranges file (if any) and the table into step: what was changed in the file meanwhile is
// taken in (the sliders follow), and what the wait changed (slider moves, teaches, undos) is
// kept in it. Without a usable frame only the wait and the ranges file run, and, while the camera
// is in an outage, the status file, marked so, with no marker seen; the windows then show the
// outage (see showOutage). Once the source has ended (a recording's end), there is no wait.
StepResult runFrameStep(FrameContext& context, FrameOutputs& outputs);

// The frame last processed as the source gave it, nothing drawn on it: a copy of the camera
// image with what lay under the drawing put back, in `into` (its buffer used where it fits).
void frameAsRead(const FrameContext& context, cv::Mat& into);

// Shows the three masks and the annotated camera image, in that order, each window made at its
// first show, with each marker's state in words over the camera image (the image itself is left
// as the frame step drew it), and notes the frame on screen for the clicks on it (see
// gestures.h).
void showFrame(const FrameContext& context);

// Shows an outage once, as it begins (or its words change): the camera image grayed, or a
// blank one where no frame came yet, with the outage's words across it and over it, and the
// masks black, so that no window shows a marker as seen; a click then has no frame to act on.
void showOutage(FrameContext& context, const std::string& words);

// Runs the frame step until a stop is requested (see process.h) or the source has ended (the
// end of a recording; a camera runs on through its outages). Skipped frames go on. Then
// writes the status file a last time, marked as no longer running, with no marker seen.
// With MARKER_TRACKER_COSTS set in the environment, then tells `outputs.messages` in one line
// how many frames were processed and the median processor time the frame step itself took for
// one (read, conversion, masks, positions, line, files and handing the images to the windows;
// not the wait, in which the toolkit draws them), for measuring what the wait costs
// (scripts/measure-power).
void runFrameLoop(FrameContext& context, FrameOutputs& outputs);
