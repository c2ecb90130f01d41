#pragma once
// The live camera: the newest frame it has, its clock, and its outages.

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "capture/still_picture.h"

// The camera the live program watches unless told otherwise.
extern const char* const defaultCamera;

// A live camera that may be missing or drop out. Each read delivers the newest frame the camera
// has: frames already waiting when the read begins (a camera queues them in its buffers while
// the loop waits) are grabbed and passed over without being decoded, and the first frame
// captured after the read began is kept, so a processed frame is at most about one camera
// period old, plus the wait for it. Which frames were waiting is told by the grabs themselves:
// a grab that had to wait for the camera brings a frame captured during that wait. The frames'
// own capture times are read through such grabs, which tell how the camera's clock stands
// against ours (a driver may stamp frames on another clock, ahead, behind, or at the start of
// a frame), and are trusted only so corrected and only while they agree. At most
// `maxPassedOver` frames are passed over in one read. `messages` hears once when the frames
// processed are more than 0.2 s old (a driver that queues more frames than that), and once when
// they are young again; an age that cannot be known is not told.
// The camera is opened at the first read. While it delivers nothing, every read returns false
// at once; the capture is opened again `retryInterval` after the last attempt or failure. A
// camera that stays open but stalls is given up after about a second's wait. `messages` hears
// once per outage that it is gone (and, where it could not be opened, what is at its node
// instead), and once that frames come (or come again), naming the device and its card. A read
// that fails while `stopping` says the program is stopping (a stop signal interrupts the wait
// for a frame) is no outage: nothing is closed or told. A picture that repeats byte for byte
// for a second (see StillPictureWatch) is frozen: its frames are not handed on, the source is
// in an outage until the picture moves again, and both are told once. At the first open the
// camera's color controls are noted as found; a kept color lock is applied before the first
// frame of every open (see CameraColors); when the source goes, the controls changed in the
// run are put back as found, through the node where the camera is not open, and that is told.
class CameraSource : public FrameSource {
public:
    static constexpr int maxPassedOver = 8;

    // The camera `device` names: a number, a device path or a stable link (see cameraNode);
    // messages call it "camera DEVICE", as given.
    explicit CameraSource(const std::string& device, std::ostream& messages = std::cerr,
                          std::chrono::milliseconds retryInterval = std::chrono::seconds(3),
                          std::function<bool()> stopping = {});
    // Over any capture (a recording standing in for a camera, in tests); `name` names it in
    // messages.
    CameraSource(std::unique_ptr<Capture> capture, std::string name, std::ostream& messages,
                 std::chrono::milliseconds retryInterval, std::function<bool()> stopping = {});
    ~CameraSource() override;
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;
    bool read(cv::Mat& frame) override;
    // With `every`, each read takes the oldest frame waiting instead of the newest, so that a
    // loop that waits for nothing between reads processes every frame the camera delivers, in
    // order, catching up after a slow step rather than passing frames over.
    void takeEveryFrame(bool every) { everyFrame_ = every; }
    std::optional<FrameTime> captureTime() const override { return captureTime_; }
    bool outage() const override { return inOutage_ || frozen_; }
    std::string outageWords() const override;
    CameraColors* cameraColors() override { return &colors_; }

private:
    void open();
    void close();
    void reportOutage(const std::string& what);
    bool grabNewest(double& capturedAt);
    void noteClockOffset(double offset);
    double clockOffset() const;  // with clockOffsets_ not empty
    void tellAge(double capturedAt);
    bool stillFrozen(const cv::Mat& frame);
    void tellDelivering();

    std::unique_ptr<Capture> capture_;
    std::string name_;
    std::ostream& messages_;
    std::chrono::milliseconds retryInterval_;
    std::chrono::steady_clock::time_point nextOpen_;
    bool inOutage_ = false;
    bool everDelivered_ = false;
    bool toldOld_ = false;
    bool frozen_ = false;
    bool everyFrame_ = false;
    StillPictureWatch still_;
    std::function<bool()> stopping_;
    std::optional<FrameTime> captureTime_;  // of the frame last read, where it is known
    // How far our clock stands ahead of the camera's frame times, from recent grabs that waited
    // (the smallest is the truest: a late wake-up only adds); empty while unknown.
    std::vector<double> clockOffsets_;
    CameraColors colors_;
};
