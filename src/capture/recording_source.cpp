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
    for (int skipped = 0; skipped <= maxSkipped && !capture_->ended(); ++skipped) {
        if (readFrom(*capture_, frame)) {
            // Frames skipped are told only once one follows them: failures at the very end of a
            // video are its end, not damage.
            for (long damaged = position_ - skipped; damaged < position_; ++damaged) {
                if (toldDamaged_.insert(damaged).second) {
                    messages_ << "Frame " << damaged
                              << " of the recording cannot be decoded; skipping it." << std::endl;
                }
            }
            ++position_;
            return true;
        }
        ++position_;
    }
    frame.release();
    return false;
}

bool RecordingSource::read(cv::Mat& frame) {
    if (readOnce(frame)) {
        return true;
    }
    if (!loop_) {
        return false;
    }
    // Opened afresh rather than rewound: every backend starts a new capture at its first frame.
    capture_->release();
    capture_->open();
    position_ = 0;
    return readOnce(frame);
}
