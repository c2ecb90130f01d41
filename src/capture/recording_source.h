#pragma once
// A recording standing in for the camera.

#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "capture/frame_source.h"

// A recording: a numbered image sequence such as frames/%04d.png (numbered from 0 to 4 on, up to
// the first number missing), a folder the tracker recorded into (--record) or kept a moment in
// (Ctrl+S), played in its index's order, or any video file OpenCV's capture opens. Frames that
// cannot be decoded are skipped, and each run of them told once on `messages`: in an image sequence
// however many there are, up to its last file; a video gives up after `maxSkipped` in a row, as
// that may be its end. The recording is over when no frame follows. With `loop`, it starts again
// from its first frame each time it ends, and is over only when that gives no frame either.
class RecordingSource : public FrameSource {
public:
    static constexpr int maxSkipped = 8;

    explicit RecordingSource(const std::string& path, bool loop = false,
                             std::ostream& messages = std::cerr);
    bool isOpened() const { return capture_->isOpened(); }
    // Decodes up to `frames` frames ahead while the loop works on one (see Capture::readAhead).
    void readAhead(int frames) { capture_->readAhead(frames); }
    bool read(cv::Mat& frame) override;
    bool ended() const override { return ended_; }
    std::optional<RecordedFrame> recorded() const override { return capture_->recordedFrame(); }

private:
    bool readOnce(cv::Mat& frame);
    // Tells once a run of `count` frames from number `first` that could not be decoded.
    void tellDamaged(long first, long count);

    std::unique_ptr<Capture> capture_;
    bool loop_;
    std::ostream& messages_;
    long position_ = 0;           // the number of the next frame from the start
    bool ended_ = false;          // whether a read found no frame left
    std::set<long> toldDamaged_;  // the first frames of the runs told to be skipped
};
