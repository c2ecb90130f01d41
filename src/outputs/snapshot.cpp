/*
 * Makes a snapshot folder on the loop's thread and writes its files on a background writer with
 * room for one job, so a second snapshot is refused while the first is still pending. take names
 * and creates the folder, deep-copies the images and queues writeSnapshot. A failure the job meets
 * is stored under a mutex shared with the job, and tell hands it on. The index is written last,
 * only after every other file has been written.
 */
#include "outputs/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>

#include <opencv2/imgcodecs.hpp>

#include "outputs/published_file.h"

const char* const snapshotFrameName = "frame.png";
const char* const snapshotReportName = "report.txt";

namespace {

const char* const maskNames[markerColorCount] = {"green_threshold.png", "red_threshold.png",
                                                 "blue_threshold.png"};

// Writes one file whole in `folder`; what went wrong, or an empty string.
std::string writeWhole(const std::string& folder, const std::string& name,
                       const std::string& content) {
    bool existed = false;
    // createFile refuses a name that is already present, and the error is prefixed with the file's
    // name.
    const std::string error = createFile(folder + "/" + name, content, existed);
    return error.empty() ? "" : name + ": " + error;
}

std::string writeImage(const std::string& folder, const std::string& name, const cv::Mat& image) {
    std::vector<uchar> png;
    // An empty image counts as an error, not as a file to skip.
    if (image.empty() || !cv::imencode(".png", image, png)) {
        return name + ": could not be encoded";
    }
    return writeWhole(folder, name, std::string(png.begin(), png.end()));
}

// Writes every file of the snapshot, its index last, so that a folder cut short by a full disk
// is never taken for a recording; what went wrong first, or an empty string.
std::string writeSnapshot(const std::string& folder, const SnapshotContent& content) {
    // Every file is tried even after one fails, and only the first error is returned. Any failure
    // leaves the folder without an index.
    std::vector<std::string> errors;
    errors.push_back(writeImage(folder, snapshotFrameName, content.frameAsRead));
    for (MarkerColor color : {Green, Red, Blue}) {
        errors.push_back(writeImage(folder, maskNames[color], content.masks[color]));
    }
    errors.push_back(writeImage(folder, "camera_feed.png", content.cameraFeed));
    errors.push_back(writeWhole(folder, "ranges.txt", content.ranges));
    errors.push_back(writeWhole(folder, "wheelchair_status.json", content.status));
    errors.push_back(writeWhole(folder, snapshotReportName, content.frame.reportLine + "\n"));
    for (const std::string& error : errors) {
        if (!error.empty()) {
            return error;
        }
    }
    return writeWhole(folder, recordingIndexName,
                      recordingIndexHeader + formatIndexLine(content.frame));
}

}  // namespace

std::string snapshotFolderName(double unixSeconds) {
    const std::time_t seconds = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char name[64];
    const size_t length = std::strftime(name, sizeof name, "snapshot-%Y-%m-%d-%H-%M-%S", &local);
    // Milliseconds are truncated: a fraction of .1239 gives ".123".
    std::snprintf(name + length, sizeof name - length, ".%03d",
                  static_cast<int>((unixSeconds - std::floor(unixSeconds)) * 1000) % 1000);
    return name;
}

Snapshots::Snapshots(std::string where)
    : where_(std::move(where)), writer_(std::make_unique<BackgroundWriter>(1)) {}

std::string Snapshots::take(SnapshotContent content, std::string& why) {
    const std::string base =
        (where_.empty() ? "" : where_ + "/") + snapshotFolderName(content.frame.unixSeconds);
    std::string folder = base;
    // Two snapshots of the same frame get folders of their own.
    for (int again = 2; ::mkdir(folder.c_str(), 0777) != 0; ++again) {
        if (errno != EEXIST || again > 99) {
            why = "cannot make the folder " + folder + ": " + std::strerror(errno);
            return "";
        }
        folder = base + "-" + std::to_string(again);
    }
    content.frame.file = snapshotFrameName;
    // The job captures these shared pointers, not this, so the job alone keeps the mutex and the
    // failure list alive.
    const auto mutex = mutex_;
    const auto failures = failures_;
    // Deep copies: the loop reuses its buffers at the next frame.
    content.frameAsRead = content.frameAsRead.clone();
    content.cameraFeed = content.cameraFeed.clone();
    for (cv::Mat& mask : content.masks) {
        mask = mask.clone();
    }
    const bool queued = writer_->offer([folder, content, mutex, failures] {
        const std::string error = writeSnapshot(folder, content);
        if (!error.empty()) {
            std::lock_guard<std::mutex> lock(*mutex);
            failures->push_back("The snapshot in " + folder + " could not be written whole (" +
                                error + "); it is no recording a replay can play.");
        }
    });
    // The writer takes one job at a time. The empty folder just made is removed, so nothing
    // half-made is left.
    if (!queued) {
        ::rmdir(folder.c_str());
        why = "the last snapshot is still being written";
        return "";
    }
    return folder;
}

void Snapshots::tell(std::ostream& messages) {
    std::lock_guard<std::mutex> lock(*mutex_);
    // Each failure is told once: the list is emptied under the same lock.
    for (const std::string& failure : *failures_) {
        messages << failure << std::endl;
    }
    failures_->clear();
}
