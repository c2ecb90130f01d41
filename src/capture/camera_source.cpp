#include "capture/camera_source.h"

#include <algorithm>

#include "base/printable.h"
#include "capture/camera_device.h"
#include "capture/opencv_capture.h"

const char* const defaultCamera = "0";

namespace {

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

}  // namespace

CameraSource::CameraSource(const std::string& device, std::ostream& messages,
                           std::chrono::milliseconds retryInterval, std::function<bool()> stopping)
    : CameraSource(openCvCamera(cameraNode(device)), "camera " + printable(device), messages,
                   retryInterval, std::move(stopping)) {}

CameraSource::CameraSource(std::unique_ptr<Capture> capture, std::string name,
                           std::ostream& messages, std::chrono::milliseconds retryInterval,
                           std::function<bool()> stopping)
    : capture_(std::move(capture)),
      name_(std::move(name)),
      messages_(messages),
      retryInterval_(retryInterval),
      stopping_(stopping ? std::move(stopping) : [] { return false; }),
      colors_(name_, messages) {}

CameraSource::~CameraSource() {
    // Where the camera is away (an outage, a stall, the gap between retries) its controls are
    // reached through its node: the camera may well be there, still locked.
    const std::string restored =
        colors_.restore(capture_->isOpened() ? nullptr : capture_->openControls());
    if (!restored.empty()) {
        messages_ << restored << std::endl;
    }
    close();
}

std::string CameraSource::outageWords() const {
    return frozen_ ? "the camera's picture is frozen" : "no frames from the camera";
}

void CameraSource::open() {
    nextOpen_ = std::chrono::steady_clock::now() + retryInterval_;
    if (capture_->open()) {
        colors_.opened(capture_->openControls());
    }
}

void CameraSource::close() {
    colors_.closed();
    capture_->release();
    still_.reset();
    frozen_ = false;
}

void CameraSource::reportOutage(const std::string& what) {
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
        if (everyFrame_ || passedOver == maxPassedOver) {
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

// Whether the picture of `frame` has stood still long enough to be frozen; tells each change.
bool CameraSource::stillFrozen(const cv::Mat& frame) {
    const bool frozen = still_.frozen(frame, capture_->nowMs());
    if (frozen && !frozen_) {
        messages_ << name_ << " delivers the very same picture, byte for byte, for "
                  << StillPictureWatch::frozenAfterMs / 1000
                  << " s: it is frozen. Its frames are not used until the picture moves again."
                  << std::endl;
    } else if (!frozen && frozen_) {
        messages_ << "The picture of " << name_ << " moves again; its frames are used."
                  << std::endl;
    }
    frozen_ = frozen;
    return frozen;
}

// Tells that frames come, at the first frame and after each outage, with the device they come
// from: a camera named by a number or a link may come back as another device.
void CameraSource::tellDelivering() {
    if (everDelivered_ && !inOutage_) {
        return;
    }
    const std::string device = capture_->describeDevice();
    messages_ << name_ << (device.empty() ? "" : " (" + device + ")")
              << (everDelivered_ ? " is delivering frames again." : " is delivering frames.")
              << std::endl;
    inOutage_ = false;
}

bool CameraSource::read(cv::Mat& frame) {
    if (!capture_->isOpened() && std::chrono::steady_clock::now() >= nextOpen_) {
        open();
    }
    if (!capture_->isOpened()) {
        frame.release();
        const std::string why = capture_->whyNotOpened();
        if (!stopping_()) {
            reportOutage("could not be opened" + (why.empty() ? "" : " (" + why + ")"));
        }
        return false;
    }
    double capturedAt = -1;
    captureTime_.reset();
    if (!grabNewest(capturedAt) || !capture_->retrieve(frame)) {
        frame.release();
        if (stopping_()) {
            return false;  // the stop interrupted the wait for a frame: no loss of the camera
        }
        // A camera that was unplugged and plugged back in only comes back through a new open,
        // which waits its turn like any other attempt.
        close();
        nextOpen_ = std::chrono::steady_clock::now() + retryInterval_;
        reportOutage(everDelivered_ ? "stopped delivering frames" : "delivers no frames");
        return false;
    }
    if (stillFrozen(frame)) {
        frame.release();
        return false;
    }
    tellAge(capturedAt);
    if (capturedAt >= 0) {
        captureTime_ = FrameTime::now().before(std::max(0.0, capture_->nowMs() - capturedAt));
    }
    tellDelivering();
    everDelivered_ = true;
    return true;
}
