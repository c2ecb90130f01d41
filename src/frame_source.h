#pragma once
// Where the loop's frames come from: a live camera that may be missing or drop out, or a
// recording. OpenCV's own capture logging is kept quiet; these say what matters, once.

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// The camera the live program watches.
extern const int cameraIndex;

// A moment on two clocks: the steady one for spans between frames (the wall clock may be set
// meanwhile), and the wall clock for other programs to compare with theirs.
struct FrameTime {
    double steadyMs = 0;     // std::chrono::steady_clock, in ms
    double unixSeconds = 0;  // the system clock, in seconds since 1970
    static FrameTime now();
    // The same moment `ms` milliseconds earlier.
    FrameTime before(double ms) const { return {steadyMs - ms, unixSeconds - ms / 1000}; }
};

// Where frames come from.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Reads the next frame into `frame`; false, with `frame` empty, when none came.
    virtual bool read(cv::Mat& frame) = 0;
    // When the frame last read was captured, where the source can tell (a camera that stamps
    // its frames); otherwise nothing, and the time it was read stands for it.
    virtual std::optional<FrameTime> captureTime() const { return std::nullopt; }
};

// What the camera source asks of a capture: OpenCV's own, or in tests a model of a camera
// that queues frames in a few buffers, on a clock of its own.
class Capture {
public:
    virtual ~Capture() = default;
    virtual bool open() = 0;
    virtual bool isOpened() const = 0;
    virtual void release() = 0;
    // Takes the oldest frame waiting, or waits for the next; false when none comes.
    virtual bool grab() = 0;
    // Whether a recording is known to have no frame left; false where that cannot be told.
    virtual bool ended() const { return false; }
    // Decodes the frame last grabbed into `frame`; false, with `frame` empty, when it cannot.
    virtual bool retrieve(cv::Mat& frame) = 0;
    // When the frame last grabbed was captured, in ms on nowMs's clock; negative when the
    // capture cannot tell.
    virtual double frameTimeMs() = 0;
    // The clock frame times are on, in ms.
    virtual double nowMs() = 0;
};

// OpenCV's capture of camera `index` through Video4Linux, whose frame times are the driver's
// buffer times on the monotonic clock, and which waits no more than about a second for a frame
// (unless OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT says otherwise); or, with a path, of a recording
// standing in for one, whose frame times are unknown: an image sequence is read file by file,
// a video through OpenCV. OpenCV's own logging stays quiet throughout.
std::unique_ptr<Capture> openCvCapture(int index);
std::unique_ptr<Capture> openCvCapture(const std::string& path);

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
// While the camera delivers nothing, every read returns false at once; the capture is opened
// again `retryInterval` after the last attempt or failure. A camera that stays open but stalls
// is given up after about a second's wait. `messages` hears once per outage that it is gone, and
// once that frames come (or come again).
class CameraSource : public FrameSource {
public:
    static constexpr int maxPassedOver = 8;

    explicit CameraSource(int index, std::ostream& messages = std::cerr,
                          std::chrono::milliseconds retryInterval = std::chrono::seconds(3));
    // The same over a recording path in place of a device, so the outage handling can be
    // exercised without a camera.
    CameraSource(const std::string& path, std::ostream& messages,
                 std::chrono::milliseconds retryInterval);
    // Over any capture; `name` names it in messages.
    CameraSource(std::unique_ptr<Capture> capture, std::string name, std::ostream& messages,
                 std::chrono::milliseconds retryInterval);
    bool read(cv::Mat& frame) override;
    std::optional<FrameTime> captureTime() const override { return captureTime_; }

private:
    void open();
    void reportOutage(const char* what);
    bool grabNewest(double& capturedAt);
    void noteClockOffset(double offset);
    double clockOffset() const;  // with clockOffsets_ not empty
    void tellAge(double capturedAt);

    std::unique_ptr<Capture> capture_;
    std::string name_;
    std::ostream& messages_;
    std::chrono::milliseconds retryInterval_;
    std::chrono::steady_clock::time_point nextOpen_;
    bool inOutage_ = false;
    bool everDelivered_ = false;
    bool toldOld_ = false;
    std::optional<FrameTime> captureTime_;  // of the frame last read, where it is known
    // How far our clock stands ahead of the camera's frame times, from recent grabs that waited
    // (the smallest is the truest: a late wake-up only adds); empty while unknown.
    std::vector<double> clockOffsets_;
};
