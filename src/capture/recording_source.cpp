#include "capture/recording_source.h"

#include "capture/opencv_capture.h"

namespace {

// The next frame of `capture`, as OpenCV's own read gives it: grabbed, then decoded; false,
// with `frame` empty, when none came.
bool readFrom(Capture& capture, cv::Mat& frame) {
    if (!capture.grab()) {
        frame.release();
        return false;
    }
    return capture.retrieve(frame);
}

}  // namespace

RecordingSource::RecordingSource(const std::string& path, bool loop, std::ostream& messages)
    : capture_(openCvCapture(path)), loop_(loop), messages_(messages) {
    capture_->open();
}

bool RecordingSource::readOnce(cv::Mat& frame) {
    const bool endKnown = capture_->endIsKnown();
    long skipped = 0;
    while (!capture_->ended() && (endKnown || skipped <= maxSkipped)) {
        const bool decoded = readFrom(*capture_, frame);
        ++position_;
        if (decoded) {
            tellDamaged(position_ - 1 - skipped, skipped);
            return true;
        }
        ++skipped;
    }
    // Before a sequence's end, frames that fail are damage all the same; at a video's end they
    // may be its end, and are not told.
    if (endKnown) {
        tellDamaged(position_ - skipped, skipped);
    }
    frame.release();
    return false;
}

void RecordingSource::tellDamaged(long first, long count) {
    if (count == 0 || !toldDamaged_.insert(first).second) {
        return;
    }
    if (count == 1) {
        messages_ << "Frame " << first << " of the recording cannot be decoded; skipping it."
                  << std::endl;
    } else {
        messages_ << "Frames " << first << " to " << first + count - 1
                  << " of the recording cannot be decoded; skipping them." << std::endl;
    }
}

bool RecordingSource::read(cv::Mat& frame) {
    if (readOnce(frame)) {
        return true;
    }
    if (loop_) {
        // Opened afresh rather than rewound: every backend starts a new capture at its first
        // frame.
        capture_->release();
        capture_->open();
        position_ = 0;
        if (readOnce(frame)) {
            return true;
        }
    }
    ended_ = true;
    return false;
}
