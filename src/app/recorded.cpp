/*
 * Connects the frame step to recordings the tracker made. Before a frame is located, it takes the
 * starting positions from the recording's index where one holds them. After the report line, it
 * compares that line with the recorded one. It also hands each processed frame to a recording or a
 * snapshot. Every function works on the shared FrameContext and FrameOutputs, and recordedFrameOf
 * turns the context into the RecordedFrame that both the recording and a snapshot keep.
 * startFromRecorded sets positionsBefore and foundBefore, so it has to run before anything reads
 * them.
 */
#include "app/recorded.h"

#include <ostream>

#include "gui/camera_notes.h"
#include "tuning/ranges_content.h"
#include "tuning/ranges_file.h"

namespace {

// What the index keeps of the frame last processed, its file left to the one who keeps it.
RecordedFrame recordedFrameOf(const FrameContext& context) {
    RecordedFrame frame;
    frame.unixSeconds = context.captured.unixSeconds;
    frame.foundBefore = context.foundBefore;
    for (MarkerColor color : {Green, Red, Blue}) {
        frame.before[color] = {context.positionsBefore[color].x, context.positionsBefore[color].y};
    }
    // Without its line end.
    frame.reportLine = context.reportLine.substr(0, context.reportLine.find('\n'));
    return frame;
}

}  // namespace

void startFromRecorded(FrameContext& context) {
    // Positions come from the recording only when the source has a recorded frame for this one.
    // Otherwise the positions are left as the context already holds them.
    if (const std::optional<RecordedFrame> recorded = context.source->recorded()) {
        for (MarkerColor color : {Green, Red, Blue}) {
            context.positions[color] = {recorded->before[color].x, recorded->before[color].y};
        }
        // Here markerEverFound is only ever set to 1, never cleared, so a recorded frame with no
        // earlier find leaves an earlier find standing.
        if (recorded->foundBefore) {
            markerEverFound = 1;
        }
    }
    // The starting positions are copied after the recorded ones are written in, so the index and
    // the comparison see the live run's starting point.
    std::copy(std::begin(context.positions), std::end(context.positions), context.positionsBefore);
    context.foundBefore = markerEverFound == 1;
}

void compareWithRecorded(FrameContext& context, FrameOutputs& outputs) {
    const std::optional<RecordedFrame> recorded = context.source->recorded();
    // Stays quiet when the source has no recorded frame, when a difference was already told, or
    // when the lines match. The recorded line lacks its newline, so one is appended before the two
    // are compared.
    if (!recorded || context.toldLinesDiffer || recorded->reportLine + "\n" == context.reportLine) {
        return;
    }
    *outputs.messages << "The line of " << recorded->file
                      << " differs from the one the live run gave (" << recorded->reportLine
                      << "): the ranges are not the ones it ran with. Later lines may differ too."
                      << std::endl;
    // Once set, later frames of the same replay stay quiet, which is why only the first differing
    // frame is named.
    context.toldLinesDiffer = true;
}

void keepInRecording(FrameContext& context, FrameOutputs& outputs) {
    if (outputs.recording && !outputs.recording->full()) {
        // The frame as drawn and what lies under the drawing: the recording's thread puts the
        // frame as read back together, so the step copies no frame.
        outputs.recording->keep(context.processedFrames, context.cameraFeed, context.underDrawing,
                                recordedFrameOf(context));
        // feedHandedOver marks the camera image as given to the recording. feedSpare is the buffer
        // it hands back, so the step keeps a buffer that the recording does not hold.
        context.feedHandedOver = true;
        context.feedSpare = outputs.recording->spareFrame();
    } else if (outputs.recording) {
        outputs.recording->keep(context.processedFrames, cv::Mat(), {}, recordedFrameOf(context));
    }
}

void tellWhatWasLeftOut(FrameOutputs& outputs) {
    if (outputs.recording) {
        outputs.recording->tell(*outputs.messages);
    }
    if (outputs.snapshots) {
        outputs.snapshots->tell(*outputs.messages);
    }
}

void takeSnapshot(const FrameContext& context, FrameOutputs& outputs) {
    // The same message covers all three cases: no snapshots folder given, no camera image read, or
    // an outage shown in place of the picture.
    if (!outputs.snapshots || context.cameraFeed.empty() || !context.outageShown.empty()) {
        *outputs.messages << "No frame from the camera is on screen; no moment was kept."
                          << std::endl;
        showNote("no frame to keep");
        return;
    }
    SnapshotContent content;
    // Every piece comes from the last processed frame; the ranges are the live ones, written out
    // by formatRanges.
    frameAsRead(context, content.frameAsRead);
    content.masks[Green] = context.greenMask;
    content.masks[Red] = context.redMask;
    content.masks[Blue] = context.blueMask;
    content.cameraFeed = context.cameraFeed;
    content.ranges = formatRanges(liveRanges());
    content.status = context.statusText;
    content.frame = recordedFrameOf(context);
    std::string why;
    const std::string folder = outputs.snapshots->take(content, why);
    // An empty folder from take means failure, with the reason left in `why`.
    if (folder.empty()) {
        *outputs.messages << "The moment could not be kept: " << why << "." << std::endl;
        showNote("moment not kept: " + why);
        return;
    }
    *outputs.messages << "Kept this moment in " << folder
                      << ": the frame as read, the masks, the camera image, the ranges, the "
                         "status file and the report line."
                      << std::endl;
    // Only the last path component is shown over the image. With no slash, rfind gives npos, and
    // npos + 1 wraps to 0, so the whole name is shown.
    showNote("kept this moment: " + folder.substr(folder.rfind('/') + 1));
}
