#pragma once
// A recording standing in for the camera.

#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "capture/frame_source.h"

// A recording: a numbered image sequence such as frames/%04d.png (numbered from 0 to 4 on, up to
// the first number missing), or any video file OpenCV's capture opens. A frame that cannot be
// decoded is skipped and told once on `messages` (a video gives up after `maxSkipped` in a row:
// that is its end). The recording is over when no frame follows. With `loop`, it starts again
// from its first frame each time it ends, and is over only when that gives no frame either.
class RecordingSource : public FrameSource {
public:
    static constexpr int maxSkipped = 8;

    explicit RecordingSource(const std::string& path, bool loop = false,
                             std::ostream& messages = std::cerr);
    bool isOpened() const { return capture_->isOpened(); }
    bool read(cv::Mat& frame) override;

private:
    bool readOnce(cv::Mat& frame);

    std::unique_ptr<Capture> capture_;
    bool loop_;
    std::ostream& messages_;
    long position_ = 0;           // the number of the next frame from the start
    std::set<long> toldDamaged_;  // frames told to be skipped, once each
};
