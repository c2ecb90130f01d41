#pragma once
// Where the loop's frames come from, and what a source asks of the capture beneath it.

#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "base/frame_time.h"
#include "base/recording_index.h"
#include "capture/camera_colors.h"
#include "capture/camera_controls.h"

// Where frames come from: a live camera that may be missing or drop out (camera_source.h), or
// a recording (recording_source.h).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Reads the next frame into `frame`; false, with `frame` empty, when none came.
    virtual bool read(cv::Mat& frame) = 0;
    // When the frame last read was captured, where the source can tell (a camera that stamps
    // its frames); otherwise nothing, and the time it was read stands for it.
    virtual std::optional<FrameTime> captureTime() const { return std::nullopt; }
    // Whether the source is in an outage: a camera that cannot be opened or delivers no frames.
    // A recording has none: when it delivers nothing, it has ended.
    virtual bool outage() const { return false; }
    // What an outage is, in a few words for the camera window: "no frames from the camera".
    virtual std::string outageWords() const { return "no frames from the camera"; }
    // Whether the source has no frame left: a recording played to its end. A camera never ends.
    virtual bool ended() const { return false; }
    // A camera's color controls and their lock; nothing for a recording.
    virtual CameraColors* cameraColors() { return nullptr; }
    // For a recording the tracker made: what its index says of the frame last read: when it was
    // captured, the positions its frame step started from and the line it gave.
    virtual std::optional<RecordedFrame> recorded() const { return std::nullopt; }
};

// What a source asks of a capture: OpenCV's own (opencv_capture.h), a numbered image sequence
// (image_sequence.h), or in tests a model of a camera that queues frames in a few buffers, on a
// clock of its own.
class Capture {
public:
    virtual ~Capture() = default;
    virtual bool open() = 0;
    virtual bool isOpened() const = 0;
    virtual void release() = 0;
    // Takes the oldest frame waiting, or waits for the next; false when none comes.
    virtual bool grab() = 0;
    // Lets a recording decode up to `frames` frames ahead of the one read, on threads of its
    // own, for a loop that does not wait between frames; a capture that cannot does nothing.
    virtual void readAhead(int frames) { (void)frames; }
    // Whether a recording is known to have no frame left; false where that cannot be told.
    virtual bool ended() const { return false; }
    // Whether ended() tells the end for sure, so frames that cannot be decoded before it are
    // damage however many there are (an image sequence's files), rather than possibly the end
    // (a video's last frames).
    virtual bool endIsKnown() const { return false; }
    // Decodes the frame last grabbed into `frame`; false, with `frame` empty, when it cannot.
    virtual bool retrieve(cv::Mat& frame) = 0;
    // When the frame last grabbed was captured, in ms on nowMs's clock; negative when the
    // capture cannot tell.
    virtual double frameTimeMs() = 0;
    // The clock frame times are on, in ms.
    virtual double nowMs() = 0;
    // For a camera: its controls, for the color lock, through the open capture or, where it is
    // not open, through its node alone; nothing for a recording or where they cannot be had.
    virtual std::unique_ptr<CameraControls> openControls() { return nullptr; }
    // For a camera that is open: which device it is, e.g. "/dev/video2, \"USB Camera\""; empty
    // where nothing more can be said.
    virtual std::string describeDevice() { return ""; }
    // For a recording the tracker made: what its index says of the frame last grabbed.
    virtual std::optional<RecordedFrame> recordedFrame() const { return std::nullopt; }
    // For a camera that could not be opened: what is at its node instead, in plain words, e.g.
    // "/dev/video2 does not exist"; empty where nothing more can be said.
    virtual std::string whyNotOpened() { return ""; }
};
