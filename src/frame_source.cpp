#include "frame_source.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

const int cameraIndex = 0;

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
    OpenCvCapture(int index, std::string path) : index_(index), path_(std::move(path)) {}
    ~OpenCvCapture() override { release(); }
    bool open() override {
        QuietOpenCvLog quiet;
        if (index_ >= 0) {
            capture_.open(index_, cameraBackend);
        } else {
            openRecording(capture_, path_);
        }
        return capture_.isOpened();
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
        return index_ >= 0 ? capture_.get(cv::CAP_PROP_POS_MSEC) : -1;
    }
    double nowMs() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    }

private:
    int index_;
    std::string path_;
    cv::VideoCapture capture_;
};

// Frames this much older than the read that processes them are told about.
constexpr double oldFrameMs = 200;

// A grab that took this long waited for the camera: its frame was captured during the wait. A
// frame already waiting in a buffer is handed over in well under a millisecond.
constexpr double waitedMs = 4;

// How far a frame time corrected by the clock offset may stray from what the grabs show before
// the camera's clock counts as having jumped.
constexpr double clockJumpMs = 50;

// How many recent grabs that waited the clock offset is taken from.
constexpr size_t offsetSamples = 8;

// The next frame of `capture`, as OpenCV's own read gives it: grabbed, then decoded; false,
// with `frame` empty, when none came.
bool readFrom(Capture& capture, cv::Mat& frame) {
    if (!capture.grab()) {
        frame.release();
        return false;
    }
    return capture.retrieve(frame);
}

// A numbered image sequence's name around its number: "frames/%04d.png" is "frames/", a width
// of 4 with zeros, and ".png".
struct SequencePattern {
    std::string before, after;
    int width = 0;

    std::string fileName(long index) const {
        char number[32];
        std::snprintf(number, sizeof number, "%0*ld", width, index);
        return before + number + after;
    }
};

// The pattern, when `path` has exactly one %d conversion, optionally zero-padded (%04d), and
// %% for a percent sign; nothing otherwise. The path is never used as a format itself.
std::optional<SequencePattern> parseSequencePattern(const std::string& path) {
    SequencePattern pattern;
    std::string* part = &pattern.before;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            *part += path[i];
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        std::string::size_type end = i + 1;
        while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) {
            ++end;
        }
        if (part != &pattern.before || end >= path.size() || path[end] != 'd' || end - i > 4) {
            return std::nullopt;  // a second conversion, or anything but %d or %0Nd
        }
        pattern.width = std::atoi(path.substr(i + 1, end - i - 1).c_str());
        part = &pattern.after;
        i = end;
    }
    if (part != &pattern.after) {
        return std::nullopt;
    }
    return pattern;
}

// A numbered image sequence, read file by file, so that a file that cannot be decoded is one
// frame lost rather than the end of the recording (FFmpeg's reader ends at an empty file).
class ImageSequenceCapture : public Capture {
public:
    explicit ImageSequenceCapture(SequencePattern pattern) : pattern_(std::move(pattern)) {}
    bool open() override {
        // Numbered from the first of 0 to 4 that exists, as FFmpeg's reader numbers them.
        for (long first = 0; first <= 4; ++first) {
            if (exists(first)) {
                next_ = first;
                opened_ = true;
                return true;
            }
        }
        return false;
    }
    bool isOpened() const override { return opened_; }
    void release() override { opened_ = false; }
    bool ended() const override { return !opened_ || !exists(next_); }
    bool grab() override {
        grabbed_ = pattern_.fileName(next_++);
        return opened_ && exists(next_ - 1);
    }
    bool retrieve(cv::Mat& frame) override {
        frame = cv::imread(grabbed_, cv::IMREAD_COLOR);
        return !frame.empty();
    }
    double frameTimeMs() override { return -1; }
    double nowMs() override { return 0; }

private:
    bool exists(long index) const {
        struct stat status {};
        return ::stat(pattern_.fileName(index).c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }

    SequencePattern pattern_;
    bool opened_ = false;
    long next_ = 0;
    std::string grabbed_;
};

}  // namespace

std::unique_ptr<Capture> openCvCapture(int index) {
    // OpenCV's Video4Linux read waits up to this many seconds for a frame (10 by default), and
    // reads the setting once, at the first read. A camera that stalls must not hold the windows
    // that long. A user's own setting is kept.
    ::setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "1", 0);
    return std::make_unique<OpenCvCapture>(index, "");
}

std::unique_ptr<Capture> openCvCapture(const std::string& path) {
    if (std::optional<SequencePattern> sequence = parseSequencePattern(path)) {
        return std::make_unique<ImageSequenceCapture>(std::move(*sequence));
    }
    return std::make_unique<OpenCvCapture>(-1, path);
}

FrameTime FrameTime::now() {
    const auto toMs = [](auto sinceEpoch) {
        return std::chrono::duration<double, std::milli>(sinceEpoch).count();
    };
    return {toMs(std::chrono::steady_clock::now().time_since_epoch()),
            toMs(std::chrono::system_clock::now().time_since_epoch()) / 1000};
}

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

CameraSource::CameraSource(int index, std::ostream& messages,
                           std::chrono::milliseconds retryInterval)
    : CameraSource(openCvCapture(index), "camera " + std::to_string(index), messages,
                   retryInterval) {}

CameraSource::CameraSource(const std::string& path, std::ostream& messages,
                           std::chrono::milliseconds retryInterval)
    : CameraSource(openCvCapture(path), path, messages, retryInterval) {}

CameraSource::CameraSource(std::unique_ptr<Capture> capture, std::string name,
                           std::ostream& messages, std::chrono::milliseconds retryInterval)
    : capture_(std::move(capture)),
      name_(std::move(name)),
      messages_(messages),
      retryInterval_(retryInterval) {
    open();
}

void CameraSource::open() {
    nextOpen_ = std::chrono::steady_clock::now() + retryInterval_;
    capture_->open();
}

void CameraSource::reportOutage(const char* what) {
    if (!inOutage_) {
        const auto seconds = std::chrono::duration<double>(retryInterval_).count();
        messages_ << name_ << ' ' << what << "; trying again every " << seconds << " s."
                  << std::endl;
        inOutage_ = true;
    }
}

double CameraSource::clockOffset() const {
    return *std::min_element(clockOffsets_.begin(), clockOffsets_.end());
}

void CameraSource::noteClockOffset(double offset) {
    // An offset well above the ones before it: the camera's clock stepped back (or the ones
    // before were too small), so they are dropped.
    if (!clockOffsets_.empty() && offset > clockOffset() + clockJumpMs) {
        clockOffsets_.clear();
    }
    clockOffsets_.push_back(offset);
    if (clockOffsets_.size() > offsetSamples) {
        clockOffsets_.erase(clockOffsets_.begin());
    }
}

bool CameraSource::grabNewest(double& capturedAt) {
    const double readStart = capture_->nowMs();
    for (int passedOver = 0;; ++passedOver) {
        const double before = capture_->nowMs();
        if (!capture_->grab()) {
            return false;
        }
        const double after = capture_->nowMs();
        const double frameTime = capture_->frameTimeMs();
        capturedAt = -1;
        if (frameTime < 0) {
            return true;  // a capture that cannot tell: frames are taken as they come
        }
        if (after - before >= waitedMs) {
            // Captured during the wait: the newest frame, and a reading of the camera's clock.
            noteClockOffset(after - frameTime);
            capturedAt = frameTime + clockOffset();
            return true;
        }
        if (!clockOffsets_.empty()) {
            const double corrected = frameTime + clockOffset();
            if (corrected > after + clockJumpMs) {
                clockOffsets_.clear();  // the camera's clock stepped ahead: not to be trusted
            } else {
                capturedAt = corrected;
                // Captured after this read began: nothing newer is waiting.
                if (corrected >= readStart) {
                    return true;
                }
            }
        }
        if (passedOver == maxPassedOver) {
            return true;
        }
    }
}

void CameraSource::tellAge(double capturedAt) {
    if (capturedAt < 0) {
        return;  // not known, so not told
    }
    const double age = capture_->nowMs() - capturedAt;
    if (age > oldFrameMs && !toldOld_) {
        messages_ << "Frames from " << name_ << " are " << static_cast<int>(age)
                  << " ms old when processed, more than " << oldFrameMs
                  << " ms: the offsets lag the scene by that much." << std::endl;
        toldOld_ = true;
    } else if (age <= oldFrameMs && toldOld_) {
        messages_ << "Frames from " << name_ << " are current again." << std::endl;
        toldOld_ = false;
    }
}

bool CameraSource::read(cv::Mat& frame) {
    if (!capture_->isOpened() && std::chrono::steady_clock::now() >= nextOpen_) {
        open();
    }
    if (!capture_->isOpened()) {
        frame.release();
        reportOutage("could not be opened");
        return false;
    }
    double capturedAt = -1;
    captureTime_.reset();
    if (!grabNewest(capturedAt) || !capture_->retrieve(frame)) {
        // A camera that was unplugged and plugged back in only comes back through a new open,
        // which waits its turn like any other attempt.
        capture_->release();
        frame.release();
        nextOpen_ = std::chrono::steady_clock::now() + retryInterval_;
        reportOutage(everDelivered_ ? "stopped delivering frames" : "delivers no frames");
        return false;
    }
    tellAge(capturedAt);
    if (capturedAt >= 0) {
        captureTime_ = FrameTime::now().before(std::max(0.0, capture_->nowMs() - capturedAt));
    }
    if (inOutage_) {
        messages_ << name_
                  << (everDelivered_ ? " is delivering frames again." : " is delivering frames.")
                  << std::endl;
        inOutage_ = false;
    }
    everDelivered_ = true;
    return true;
}
