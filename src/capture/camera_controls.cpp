/*
 * Maps the six color controls onto Video4Linux control ids and OpenCV capture properties, and
 * implements CameraControls for one device node. openCameraControls opens the node on a descriptor
 * of its own, which the returned V4l2CameraControls owns and closes when destroyed. Values are
 * read and written through the OpenCV capture while it is open and has a property for the control.
 * Otherwise they go through ioctl requests on that descriptor, and automatic gain always does.
 * Control names and menu labels always come from the driver, asked on the descriptor.
 */
#include "capture/camera_controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <opencv2/videoio.hpp>

namespace {

// The switch names every enumerator without a default; Gain breaks out to the return after it.
__u32 v4l2Id(CameraControl control) {
    switch (control) {
        case CameraControl::AutoWhiteBalance:
            return V4L2_CID_AUTO_WHITE_BALANCE;
        case CameraControl::WhiteBalance:
            return V4L2_CID_WHITE_BALANCE_TEMPERATURE;
        case CameraControl::AutoExposure:
            return V4L2_CID_EXPOSURE_AUTO;
        case CameraControl::Exposure:
            return V4L2_CID_EXPOSURE_ABSOLUTE;
        case CameraControl::AutoGain:
            return V4L2_CID_AUTOGAIN;
        case CameraControl::Gain:
            break;
    }
    return V4L2_CID_GAIN;
}

// OpenCV's capture property for the control, or -1 where it has none (automatic gain).
int openCvProperty(CameraControl control) {
    switch (control) {
        case CameraControl::AutoWhiteBalance:
            return cv::CAP_PROP_AUTO_WB;
        case CameraControl::WhiteBalance:
            return cv::CAP_PROP_WB_TEMPERATURE;
        case CameraControl::AutoExposure:
            return cv::CAP_PROP_AUTO_EXPOSURE;
        case CameraControl::Exposure:
            return cv::CAP_PROP_EXPOSURE;
        case CameraControl::AutoGain:
            return -1;
        case CameraControl::Gain:
            break;
    }
    return cv::CAP_PROP_GAIN;
}

// Repeats the request only while a signal interrupts it (EINTR); any other failure returns nonzero
// with errno left set, which set turns into its reason.
int retry(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

class V4l2CameraControls : public CameraControls {
public:
    V4l2CameraControls(cv::VideoCapture* capture, int fd) : capture_(capture), fd_(fd) {}
    ~V4l2CameraControls() override { ::close(fd_); }
    V4l2CameraControls(const V4l2CameraControls&) = delete;
    V4l2CameraControls& operator=(const V4l2CameraControls&) = delete;

    std::optional<std::string> name(CameraControl control) override {
        v4l2_queryctrl query{};
        query.id = v4l2Id(control);
        // A control the driver does not know, or marks disabled, counts as lacking.
        if (retry(fd_, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) {
            return std::nullopt;
        }
        const char* chars = reinterpret_cast<const char*>(query.name);
        // The driver's name is a fixed-size array that need not end in a zero, so strnlen bounds
        // it by the field's size.
        return std::string(chars, strnlen(chars, sizeof query.name));
    }

    std::optional<int> get(CameraControl control) override {
        if (const int property = propertyFor(control); property >= 0) {
            const double value = capture_->get(property);
            // A negative reading counts as unreadable, so through this path a control whose real
            // value is negative reads as nothing.
            return value < 0 ? std::nullopt : std::optional<int>(static_cast<int>(value));
        }
        v4l2_control request{v4l2Id(control), 0};
        return retry(fd_, VIDIOC_G_CTRL, &request) == 0 ? std::optional<int>(request.value)
                                                        : std::nullopt;
    }

    std::string set(CameraControl control, int value) override {
        // errno is cleared first, so a failure that sets no errno (an OpenCV set returning false)
        // is told as "refused" rather than with an older reason.
        errno = 0;
        bool done;
        if (const int property = propertyFor(control); property >= 0) {
            done = capture_->set(property, value);
        } else {
            v4l2_control request{v4l2Id(control), value};
            done = retry(fd_, VIDIOC_S_CTRL, &request) == 0;
        }
        if (done) {
            return "";
        }
        return errno != 0 ? std::strerror(errno) : "refused";
    }

    int automaticValue(CameraControl automatic, bool on) override;
    std::string describeValue(CameraControl control, int value) override;

private:
    // OpenCV's property for the control, while the capture is open; otherwise -1, and the
    // request goes to the driver itself.
    int propertyFor(CameraControl control) const {
        // Even with the capture open, automatic gain has no OpenCV property (-1), so its requests
        // always go to the driver.
        return capture_ && capture_->isOpened() ? openCvProperty(control) : -1;
    }
    // What the camera's menu calls `value` of a menu control; nothing for other controls.
    std::optional<std::string> menuName(CameraControl control, int value);

    cv::VideoCapture* capture_;
    int fd_;
};

// To turn exposure on, the menu modes are tried in the order aperture priority, auto, shutter
// priority, and the first the camera's menu names wins. If the menu names none of them, aperture
// priority is returned anyway.
int V4l2CameraControls::automaticValue(CameraControl automatic, bool on) {
    if (automatic != CameraControl::AutoExposure) {
        return on ? 1 : 0;
    }
    if (!on) {
        return V4L2_EXPOSURE_MANUAL;
    }
    for (int mode :
         {V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_SHUTTER_PRIORITY}) {
        if (menuName(CameraControl::AutoExposure, mode)) {
            return mode;
        }
    }
    return V4L2_EXPOSURE_APERTURE_PRIORITY;
}

std::string V4l2CameraControls::describeValue(CameraControl control, int value) {
    const std::optional<std::string> named = menuName(control, value);
    // For example, AutoExposure 1 on a camera whose menu calls it "Manual Mode" gives "1 (Manual
    // Mode)"; for a control without a menu the query fails, so it is just "1".
    return std::to_string(value) + (named ? " (" + *named + ")" : "");
}

std::optional<std::string> V4l2CameraControls::menuName(CameraControl control, int value) {
    v4l2_querymenu item{};
    item.id = v4l2Id(control);
    item.index = static_cast<__u32>(value);
    // A negative value is turned away before the query, because its cast to __u32 would make a
    // huge index.
    if (value < 0 || retry(fd_, VIDIOC_QUERYMENU, &item) != 0) {
        return std::nullopt;
    }
    const char* chars = reinterpret_cast<const char*>(item.name);
    return std::string(chars, strnlen(chars, sizeof item.name));
}

}  // namespace

const char* plainControlName(CameraControl control) {
    switch (control) {
        case CameraControl::AutoWhiteBalance:
            return "automatic white balance";
        case CameraControl::WhiteBalance:
            return "white balance temperature";
        case CameraControl::AutoExposure:
            return "automatic exposure";
        case CameraControl::Exposure:
            return "exposure time";
        case CameraControl::AutoGain:
            return "automatic gain";
        case CameraControl::Gain:
            break;
    }
    return "gain";
}

// WhiteBalance gives AutoWhiteBalance and Exposure gives AutoExposure; every other control, Gain
// included, gives AutoGain.
CameraControl automaticOf(CameraControl value) {
    switch (value) {
        case CameraControl::WhiteBalance:
            return CameraControl::AutoWhiteBalance;
        case CameraControl::Exposure:
            return CameraControl::AutoExposure;
        default:
            return CameraControl::AutoGain;
    }
}

bool isAutomatic(CameraControl control) {
    return control == CameraControl::AutoWhiteBalance || control == CameraControl::AutoExposure ||
           control == CameraControl::AutoGain;
}

std::unique_ptr<CameraControls> openCameraControls(cv::VideoCapture* capture,
                                                   const std::string& node) {
    // O_NONBLOCK keeps the open from waiting and O_CLOEXEC keeps the descriptor from child
    // processes. `capture` is held as a bare pointer and not owned, so it must outlive the
    // returned controls.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<V4l2CameraControls>(capture, fd);
}
