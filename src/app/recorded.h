#pragma once
// What the tracker saw, kept and played again: the frames it processed kept in a recording
// (--record), a moment kept by Ctrl+S, and a replay of either that starts each frame step where
// the live one started, so that it gives the live run's lines.

#include "app/frame_loop.h"

// Before a frame is located: notes the positions its step starts from and whether any marker
// was found before; for a frame of a recording the tracker made, those of the live run first,
// as its index keeps them (a recording may begin mid-run, and leave frames out).
void startFromRecorded(FrameContext& context);

// After the report line: for a frame of a recording the tracker made, tells once on the messages
// stream when its line differs from the live run's (the ranges are not those the live run
// had), naming the first frame that differs.
void compareWithRecorded(FrameContext& context, FrameOutputs& outputs);

// Hands the frame as read, and what the index keeps of it, to the recording, if any: the camera
// image's pixels themselves, so the next read goes into another buffer.
void keepInRecording(FrameContext& context, FrameOutputs& outputs);

// Tells on the messages stream what the recording and the snapshots left out, once each.
void tellWhatWasLeftOut(FrameOutputs& outputs);

// Ctrl+S: keeps the frame last processed in a snapshot folder (see Snapshots), told on the
// messages stream and over the camera image with the folder's name; while no frame is on
// screen, says there is nothing to keep.
void takeSnapshot(const FrameContext& context, FrameOutputs& outputs);
