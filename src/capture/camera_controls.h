#pragma once
// The controls of a camera that move its colors: white balance, exposure and gain, each with
// its automatic.

#include <memory>
#include <optional>
#include <string>

namespace cv {
class VideoCapture;
}

// The controls the color lock works with, each automatic before the value it sets.
enum class CameraControl { AutoWhiteBalance, WhiteBalance, AutoExposure, Exposure, AutoGain, Gain };
constexpr int cameraControlCount = 6;
constexpr CameraControl allCameraControls[cameraControlCount] = {
    CameraControl::AutoWhiteBalance, CameraControl::WhiteBalance, CameraControl::AutoExposure,
    CameraControl::Exposure,         CameraControl::AutoGain,     CameraControl::Gain};

// "automatic white balance", "white balance temperature", ...: a control in plain words, for a
// camera that lacks it and so has no name of its own for it.
const char* plainControlName(CameraControl control);

// The automatic a value control is set by, and the reverse.
CameraControl automaticOf(CameraControl value);

// Whether `control` is an automatic (on or off) rather than a value.
bool isAutomatic(CameraControl control);

// A camera's controls as the color lock sees them.
class CameraControls {
public:
    virtual ~CameraControls() = default;
    // The driver's own name for the control ("White Balance Temperature"); nothing when the
    // camera lacks it.
    virtual std::optional<std::string> name(CameraControl control) = 0;
    // Its value now; nothing when it cannot be read.
    virtual std::optional<int> get(CameraControl control) = 0;
    // Sets it; an empty string on success, otherwise the camera's reason.
    virtual std::string set(CameraControl control, int value) = 0;
    // The value that turns an automatic on (1, or for exposure the camera's automatic mode) or
    // off (0, or for exposure the manual mode).
    virtual int automaticValue(CameraControl automatic, bool on) = 0;
    // "3 (Aperture Priority Mode)": a value as the camera names it, where it does.
    virtual std::string describeValue(CameraControl control, int value) = 0;
};

// The controls of the camera at `node`: through OpenCV's capture properties where `capture`
// has it open and they reach a control (automatic white balance, white balance temperature,
// automatic exposure, exposure, gain), through Video4Linux's own requests on a descriptor of its
// own otherwise (automatic gain, the controls' names and menus, and every control where the
// capture is null or not open: at a stop during an outage). Nothing where `node` cannot be
// opened for the requests.
std::unique_ptr<CameraControls> openCameraControls(cv::VideoCapture* capture,
                                                   const std::string& node);
