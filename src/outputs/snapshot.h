#pragma once
// Ctrl+S: a snapshot of one moment, kept in a folder named for the time: the frame as read
// (lossless), the three masks and the annotated camera image, the ranges with the camera's
// lock, the status file and the frame's report line, and an index that makes the folder a
// one-frame recording (see recording.h) a replay plays. Written off the loop.

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/recording_index.h"
#include "outputs/background_writer.h"

// What a snapshot keeps of one processed frame.
struct SnapshotContent {
    cv::Mat frameAsRead;              // 8-bit BGR, as the source gave it
    cv::Mat masks[markerColorCount];  // green, red, blue, as shown
    cv::Mat cameraFeed;               // the camera image with what the frame step drew
    std::string ranges;               // the ranges file's content, the lock included
    std::string status;               // the status file's content for the frame
    RecordedFrame frame;              // its index line (the file is set here)
};

// The names of the files a snapshot folder holds, beside its index.
extern const char* const snapshotFrameName;   // "frame.png"
extern const char* const snapshotReportName;  // "report.txt"

// "snapshot-2026-12-13-10-15-30.123": a snapshot's folder name for a moment, in local time.
std::string snapshotFolderName(double unixSeconds);

// The snapshots of a run, each a folder in one place.
class Snapshots {
public:
    // Snapshots kept in the folder `where` ("" for the working folder).
    explicit Snapshots(std::string where);

    // Makes the folder for the moment `content` was captured, copies what it keeps, and queues
    // its writing. Returns the folder's path; empty, with `why` set, where the folder cannot be
    // made or the last snapshot is still being written.
    std::string take(SnapshotContent content, std::string& why);

    // Tells on `messages` the snapshots that could not be written whole, each once. Called by
    // the loop's thread.
    void tell(std::ostream& messages);

private:
    std::string where_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> failures_ =
        std::make_shared<std::vector<std::string>>();
    std::unique_ptr<BackgroundWriter> writer_;
};
