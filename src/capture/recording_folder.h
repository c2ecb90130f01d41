#pragma once
// A folder the tracker recorded into (--record) or kept a moment in (Ctrl+S): its frames, played
// in the order of its index.

#include <memory>
#include <string>

#include "capture/frame_source.h"

// Whether `path` is a folder that holds a recording's index.
bool isRecordingFolder(const std::string& path);

// A capture over the frames the index of the recording in `folder` names, in its order, each
// with what the index says of it (see Capture::recordedFrame). The index is read once, at the
// start; a frame whose file is gone by then (the oldest frames of a recording kept as a ring)
// is passed over. Lines a run cut short while writing are left out.
std::unique_ptr<Capture> recordingFolderCapture(const std::string& folder);
