#pragma once
// A recording of what the live tracker processed (--record DIR): every frame as read, before
// anything is drawn on it, kept losslessly, with an index of their capture times, the positions
// each frame step started from and their report lines, so that a replay of the folder gives the
// same lines. Written off the loop, through a bounded queue: a slow or full disk leaves frames
// out of the recording, never out of tracking.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "base/recording_index.h"
#include "outputs/background_writer.h"
#include "vision/detection.h"

// How many frames may wait to be written before more are left out.
constexpr size_t recordingQueue = 8;

// How long a recording that left frames out must take every frame before it says it keeps up
// again: so a disk that is just fast enough is not told about at every frame.
constexpr std::chrono::seconds recordingSettledAfter(5);

// The file a frame is kept in: its number, eight digits, and ".png".
std::string recordedFrameName(long number);

// For a program's --record option: makes `folder` where it is missing, and checks that a
// recording can be made in it: it holds no recording yet (no index, no frame file), and new
// files can be made in it. What is wrong otherwise, naming the folder.
std::optional<std::string> prepareRecordingFolder(const std::string& folder);

class Recording {
public:
    // A recording in `folder` (prepared), keeping the newest frames within `maxBytes`, frames
    // and index together: the oldest frames are removed as new ones come, as a ring. At most
    // `queue` frames wait to be written.
    Recording(std::string folder, std::uint64_t maxBytes, size_t queue = recordingQueue);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Keeps the frame numbered `number` as read: `drawn` with the pixels `under` its drawing put
    // back (see undoDrawing; the recording reads `drawn`'s pixels until it has copied them, so
    // the caller must not write into them again), with what the index says of it (`frame`, whose
    // file name is set here). Returns at once: the copy, the encoding and the writing are done
    // on the recording's own thread, of low priority; where its queue is full (see full), or
    // `drawn` is empty, the frame is left out of the recording.
    void keep(long number, const cv::Mat& drawn, DrawnOver under, RecordedFrame frame);

    // Whether a frame kept now would be left out: the queue is full (or the recording stopped).
    bool full() const;
    // Whether every frame kept so far has been written, or left out (or the recording stopped).
    bool settled() const;

    // A buffer to put the next frame to keep in: one whose frame has been written, or an empty
    // image. Filling it spares the allocation of a new one for every frame.
    cv::Mat spareFrame();

    // Tells on `messages`, once each, what the recording left out: when frames start to be left
    // out (the disk too slow, or a write failing, with why), and how many once every frame has
    // been taken for settledAfter. Called by the loop's thread, each frame.
    void tell(std::ostream& messages);
    // At the stop: writes what is queued (for up to a second), takes no more frames, and tells
    // how many frames were left out and not yet told.
    void tellAtStop(std::ostream& messages);

    struct State;  // shared with the writing thread

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<BackgroundWriter> writer_;
};
