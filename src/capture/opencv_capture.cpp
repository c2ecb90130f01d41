#include "capture/opencv_capture.h"

#include <stdlib.h>
#include <time.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include "base/printable.h"
#include "capture/camera_device.h"
#include "capture/image_sequence.h"
#include "capture/recording_folder.h"

namespace {

// Cameras are opened through Video4Linux alone. Left to choose, OpenCV also probes still-camera
// libraries that take half a second and leak memory on every failed open, which adds up while a
// missing camera is retried for hours.
#ifdef __linux__
constexpr int cameraBackend = cv::CAP_V4L2;
#else
constexpr int cameraBackend = cv::CAP_ANY;
#endif

// Recordings likewise: FFmpeg reads video files and numbered image sequences, OpenCV's own
// image-sequence reader covers a build without FFmpeg.
void openRecording(cv::VideoCapture& capture, const std::string& path) {
    for (int backend : {cv::CAP_FFMPEG, cv::CAP_IMAGES}) {
        if (capture.open(path, backend)) {
            return;
        }
    }
}

// OpenCV's capture logs every failed open or read itself; an absent camera retried every few
// seconds would fill the console. Our own messages say what matters, once. FFmpeg, behind the
// capture, prints straight to the console unless this variable, read when OpenCV first starts
// it, says otherwise; an operator who sets it keeps their choice.
class QuietOpenCvLog {
public:
    QuietOpenCvLog()
        : saved_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {
        static const bool ffmpegQuiet = ::setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0) == 0;
        (void)ffmpegQuiet;
    }
    ~QuietOpenCvLog() { cv::utils::logging::setLogLevel(saved_); }
    QuietOpenCvLog(const QuietOpenCvLog&) = delete;
    QuietOpenCvLog& operator=(const QuietOpenCvLog&) = delete;

private:
    cv::utils::logging::LogLevel saved_;
};

class OpenCvCapture : public Capture {
public:
    OpenCvCapture(bool camera, std::string path) : camera_(camera), path_(std::move(path)) {}
    ~OpenCvCapture() override { release(); }
    bool open() override {
        QuietOpenCvLog quiet;
        if (camera_) {
            capture_.open(path_, cameraBackend);
        } else {
            openRecording(capture_, path_);
        }
        return capture_.isOpened();
    }
    std::unique_ptr<CameraControls> openControls() override {
        return camera_ ? openCameraControls(&capture_, path_) : nullptr;
    }
    std::string describeDevice() override { return camera_ ? describeCamera(path_) : ""; }
    std::string whyNotOpened() override {
        const std::string why = camera_ ? whyNoCamera(path_) : "";
        return why.empty() ? "" : printable(path_) + " " + why;
    }
    bool isOpened() const override { return capture_.isOpened(); }
    // An unplugged camera's release complains through OpenCV's log too.
    void release() override {
        QuietOpenCvLog quiet;
        capture_.release();
    }
    bool grab() override {
        QuietOpenCvLog quiet;
        return capture_.grab();
    }
    bool retrieve(cv::Mat& frame) override {
        QuietOpenCvLog quiet;
        if (!capture_.retrieve(frame) || frame.empty()) {
            frame.release();
            return false;
        }
        return true;
    }
    double frameTimeMs() override {
        // A recording's position is no capture time.
        return camera_ ? capture_.get(cv::CAP_PROP_POS_MSEC) : -1;
    }
    double nowMs() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    }

private:
    bool camera_;
    std::string path_;
    cv::VideoCapture capture_;
};

}  // namespace

std::unique_ptr<Capture> openCvCamera(const std::string& node) {
    // OpenCV's Video4Linux read waits up to this many seconds for a frame (10 by default), and
    // reads the setting once, at the first read. A camera that stalls must not hold the windows
    // that long. A user's own setting is kept.
    ::setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "1", 0);
    return std::make_unique<OpenCvCapture>(true, node);
}

std::unique_ptr<Capture> openCvCapture(const std::string& path) {
    if (isRecordingFolder(path)) {
        return recordingFolderCapture(path);
    }
    if (std::optional<SequencePattern> sequence = parseSequencePattern(path)) {
        return imageSequenceCapture(std::move(*sequence));
    }
    return std::make_unique<OpenCvCapture>(false, path);
}
