// Holding a camera's colors still, over a model of a camera's controls that answers as uvcvideo
// does: a manual control may not be set while its automatic runs, and reads where the automatic
// has taken it. What is read and set, in which order, what is told, and the camera left as found.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "capture/camera_colors.h"
#include "capture/camera_device.h"

namespace {

struct ModelControl {
    std::string name;
    int value;
};

// A camera's controls: each one it has, by name, with its value; the automatic exposure menu
// of uvcvideo (1 manual, 3 aperture priority). Every request is noted in `calls`.
class ModelControls : public CameraControls {
public:
    explicit ModelControls(std::map<CameraControl, ModelControl> controls)
        : controls_(std::move(controls)) {}

    std::optional<std::string> name(CameraControl control) override {
        const auto found = controls_.find(control);
        return found == controls_.end() ? std::nullopt : std::optional(found->second.name);
    }
    std::optional<int> get(CameraControl control) override {
        calls.push_back("get " + *name(control));
        return controls_.at(control).value;
    }
    std::string set(CameraControl control, int value) override {
        calls.push_back("set " + *name(control) + " " + std::to_string(value));
        if (refuse.count(control)) {
            return "Input/output error";
        }
        // A manual control while its automatic runs: refused, as uvcvideo refuses it.
        const CameraControl automatic = automaticOf(control);
        if (control != automatic && controls_.count(automatic) &&
            controls_.at(automatic).value != automaticValue(automatic, false)) {
            return "Permission denied";
        }
        // Out of its range, a value is taken as near as the camera can, without a word.
        if (const auto limit = limits.find(control); limit != limits.end()) {
            value = std::clamp(value, limit->second.first, limit->second.second);
        }
        controls_.at(control).value = value;
        return "";
    }
    int automaticValue(CameraControl automatic, bool on) override {
        if (automatic == CameraControl::AutoExposure) {
            return on ? 3 : 1;
        }
        return on ? 1 : 0;
    }
    std::string describeValue(CameraControl control, int value) override {
        if (control == CameraControl::AutoExposure) {
            return std::to_string(value) +
                   (value == 1 ? " (Manual Mode)" : " (Aperture Priority Mode)");
        }
        return std::to_string(value);
    }
    int value(CameraControl control) const { return controls_.at(control).value; }

    std::vector<std::string> calls;
    std::set<CameraControl> refuse;
    std::map<CameraControl, std::pair<int, int>> limits;

private:
    std::map<CameraControl, ModelControl> controls_;
};

// A USB camera as uvcvideo presents it, its automatics on and where they have taken its values.
std::map<CameraControl, ModelControl> usbCamera() {
    return {{CameraControl::AutoWhiteBalance, {"White Balance, Automatic", 1}},
            {CameraControl::WhiteBalance, {"White Balance Temperature", 4650}},
            {CameraControl::AutoExposure, {"Auto Exposure", 3}},
            {CameraControl::Exposure, {"Exposure Time, Absolute", 312}},
            {CameraControl::Gain, {"Gain", 40}}};
}

TEST(ColorLock, ReadsThenTurnsTheAutomaticsOffThenWritesTheValuesBack) {
    ModelControls camera(usbCamera());
    const ColorsReport report = lockColors(camera);
    EXPECT_EQ(camera.calls,
              (std::vector<std::string>{
                  "get White Balance Temperature", "get Exposure Time, Absolute",
                  "set White Balance, Automatic 0", "set Auto Exposure 1",
                  "set White Balance Temperature 4650", "get White Balance Temperature",
                  "set Exposure Time, Absolute 312", "get Exposure Time, Absolute"}));
    EXPECT_EQ(report.lock, (ColorLock{4650, 312, std::nullopt}));
    EXPECT_EQ(describeColorsReport("Locked the colors of camera 2", report),
              "Locked the colors of camera 2: set White Balance, Automatic to 0; Auto Exposure "
              "to 1 (Manual Mode); White Balance Temperature to 4650; Exposure Time, Absolute to "
              "312. It has no automatic gain.");
    // The gain, with no automatic of its own here, is left alone.
    EXPECT_EQ(camera.value(CameraControl::Gain), 40);

    camera.calls.clear();
    const ColorsReport released = releaseColors(camera);
    EXPECT_EQ(camera.calls,
              (std::vector<std::string>{"set White Balance, Automatic 1", "set Auto Exposure 3"}));
    EXPECT_EQ(describeColorsReport("Released the colors of camera 2", released),
              "Released the colors of camera 2: set White Balance, Automatic to 1; Auto Exposure "
              "to 3 (Aperture Priority Mode). It has no automatic gain.");
}

// A camera with an automatic gain has its gain held too.
TEST(ColorLock, HoldsTheGainWhereTheCameraHasAnAutomaticForIt) {
    std::map<CameraControl, ModelControl> controls = usbCamera();
    controls[CameraControl::AutoGain] = {"Gain, Automatic", 1};
    ModelControls camera(controls);
    const ColorsReport report = lockColors(camera);
    EXPECT_EQ(report.lock, (ColorLock{4650, 312, 40}));
    EXPECT_EQ(camera.value(CameraControl::AutoGain), 0);
    EXPECT_EQ(camera.value(CameraControl::Gain), 40);
}

// What the camera lacks or refuses is named; a camera with none of the controls changes nothing.
TEST(ColorLock, NamesWhatTheCameraLacksOrRefuses) {
    std::map<CameraControl, ModelControl> exposureOnly = usbCamera();
    exposureOnly.erase(CameraControl::AutoWhiteBalance);
    exposureOnly.erase(CameraControl::WhiteBalance);
    ModelControls camera(exposureOnly);
    camera.refuse.insert(CameraControl::Exposure);
    const ColorsReport report = lockColors(camera);
    EXPECT_EQ(describeColorsReport("Locked", report),
              "Locked: set Auto Exposure to 1 (Manual Mode). The camera refused Exposure Time, "
              "Absolute 312 (Input/output error). It has no automatic white balance, automatic "
              "gain.");

    ModelControls bare({{CameraControl::Gain, {"Gain", 10}}});
    const ColorsReport none = lockColors(bare);
    EXPECT_EQ(none.lock, ColorLock{});
    EXPECT_EQ(describeColorsReport("Locked", none),
              "Locked: the camera has no automatic white balance, exposure or gain; nothing was "
              "changed.");
    EXPECT_EQ(bare.calls, std::vector<std::string>{});
}

// Over a camera's life: found with its automatics on; locked; unplugged and plugged back in
// with its automatics on, where the kept lock is applied again before its first frame; at the
// end put back as found: the automatics on, their values left to them.
TEST(CameraColors, KeepsTheLockAcrossAReplugAndLeavesTheCameraAsFound) {
    std::ostringstream messages;
    CameraColors colors("camera /dev/v4l/by-id/usb-Cam-video-index0", messages);
    auto first = std::make_unique<ModelControls>(usbCamera());
    ModelControls* firstCamera = first.get();
    colors.opened(std::move(first));
    EXPECT_EQ(
        colors.toggle().rfind("Locked the colors of camera /dev/v4l/by-id/usb-Cam-video-index0: "
                              "set White Balance, Automatic to 0;",
                              0),
        0u);
    EXPECT_EQ(colors.kept(), (ColorLock{4650, 312, std::nullopt}));
    EXPECT_EQ(firstCamera->value(CameraControl::AutoExposure), 1);

    colors.closed();
    auto replugged = std::make_unique<ModelControls>(usbCamera());
    ModelControls* camera = replugged.get();
    colors.opened(std::move(replugged));
    EXPECT_EQ(camera->value(CameraControl::AutoWhiteBalance), 0);
    EXPECT_EQ(camera->value(CameraControl::WhiteBalance), 4650);
    EXPECT_EQ(camera->value(CameraControl::Exposure), 312);
    EXPECT_EQ(messages.str(),
              "Locked the colors of camera /dev/v4l/by-id/usb-Cam-video-index0 as kept: set White "
              "Balance, Automatic to 0; Auto Exposure to 1 (Manual Mode); White Balance "
              "Temperature to 4650; Exposure Time, Absolute to 312. It has no automatic gain.\n");

    camera->calls.clear();
    EXPECT_EQ(colors.restore(),
              "Put the controls of camera /dev/v4l/by-id/usb-Cam-video-index0 back as they were "
              "found: set White Balance, Automatic to 1; Auto Exposure to 3 (Aperture Priority "
              "Mode).");
    EXPECT_EQ(camera->calls,
              (std::vector<std::string>{"set White Balance, Automatic 1", "set Auto Exposure 3"}));
    EXPECT_EQ(colors.restore(), "") << "nothing left to put back";
}

// Found locked by hand (v4l2-ctl), with a value of its own: put back as it was, value and all.
TEST(CameraColors, PutsBackAManualSettingItFound) {
    std::map<CameraControl, ModelControl> manual = usbCamera();
    manual[CameraControl::AutoExposure].value = 1;
    manual[CameraControl::Exposure].value = 156;
    std::ostringstream messages;
    CameraColors colors("camera 2", messages);
    auto owned = std::make_unique<ModelControls>(manual);
    ModelControls* camera = owned.get();
    colors.opened(std::move(owned));
    colors.keep(ColorLock{4000, 400, std::nullopt});
    EXPECT_EQ(camera->value(CameraControl::Exposure), 400);
    colors.keep(std::nullopt);
    EXPECT_EQ(camera->value(CameraControl::AutoExposure), 3);
    camera->calls.clear();
    colors.restore();
    EXPECT_EQ(camera->calls,
              (std::vector<std::string>{"set Auto Exposure 1", "set Exposure Time, Absolute 156",
                                        "get Exposure Time, Absolute",
                                        "set White Balance, Automatic 1", "set Auto Exposure 1"}));
    EXPECT_EQ(camera->value(CameraControl::Exposure), 156);
}

// A lock asks for values the camera cannot take: it is told what the camera holds, read back.
// A gain kept in the lock is left alone on a camera with no automatic gain.
TEST(ColorLock, TellsTheValuesTheCameraHoldsAndLeavesAGainWithoutAutomatic) {
    ModelControls camera(usbCamera());
    camera.limits = {{CameraControl::WhiteBalance, {2800, 6500}},
                     {CameraControl::Exposure, {3, 2047}},
                     {CameraControl::Gain, {0, 255}}};
    const ColorsReport report = applyColorLock(camera, ColorLock{999999, 0, 999999});
    EXPECT_EQ(describeColorsReport("Locked", report),
              "Locked: set White Balance, Automatic to 0; Auto Exposure to 1 (Manual Mode); White "
              "Balance Temperature to 6500; Exposure Time, Absolute to 3. It has no automatic "
              "gain.");
    EXPECT_EQ(camera.value(CameraControl::Gain), 40);
    EXPECT_EQ(std::count(camera.calls.begin(), camera.calls.end(), "set Gain 999999"), 0);
}

// The camera over one run with its faults: found with its automatics on, locked, then a stall
// (reopened still locked: a stall is no replug), Ctrl+L while it is away (a release, kept for its
// return), and a stop while it is away again. What is put back is what the program first found,
// through the controls reached by the node alone.
TEST(CameraColors, PutsBackWhatItFirstFoundWhateverCameAfter) {
    std::ostringstream messages;
    CameraColors colors("camera 2", messages);
    auto owned = std::make_unique<ModelControls>(usbCamera());
    colors.opened(std::move(owned));
    colors.toggle();
    EXPECT_EQ(colors.lockWords(),
              "colors locked: White Balance Temperature 4650 \u00b7 Exposure Time, Absolute 312");

    // A stall: closed, and opened again as it was left, locked.
    colors.closed();
    std::map<CameraControl, ModelControl> stillLocked = usbCamera();
    stillLocked[CameraControl::AutoWhiteBalance].value = 0;
    stillLocked[CameraControl::AutoExposure].value = 1;
    auto reopened = std::make_unique<ModelControls>(stillLocked);
    ModelControls* camera = reopened.get();
    colors.opened(std::move(reopened));
    EXPECT_EQ(camera->value(CameraControl::AutoExposure), 1);

    // Away again; Ctrl+L releases, and the release is applied at its return.
    colors.closed();
    EXPECT_EQ(colors.toggle(),
              "Released the colors of camera 2: it is not open now; its automatics go back on "
              "when it returns.");
    EXPECT_EQ(colors.kept(), std::nullopt);
    EXPECT_EQ(colors.lockWords(), "");
    auto back = std::make_unique<ModelControls>(stillLocked);
    ModelControls* returned = back.get();
    colors.opened(std::move(back));
    EXPECT_EQ(returned->value(CameraControl::AutoWhiteBalance), 1);
    EXPECT_EQ(returned->value(CameraControl::AutoExposure), 3);

    // Locked again, then stopped in the gap between retries: put back through the node.
    colors.toggle();
    colors.closed();
    EXPECT_EQ(colors.restore(std::make_unique<ModelControls>(stillLocked)),
              "Put the controls of camera 2 back as they were found: set White Balance, Automatic "
              "to 1; Auto Exposure to 3 (Aperture Priority Mode).");
}

TEST(CameraDevice, ANumberIsItsNodeAndAPathIsItself) {
    const struct {
        const char* device;
        const char* node;
        bool number;
    } cases[] = {
        {"0", "/dev/video0", true},
        {"2", "/dev/video2", true},
        {"007", "/dev/video7", true},
        {"/dev/video2", "/dev/video2", false},
        {"/dev/v4l/by-id/usb-Cam-video-index0", "/dev/v4l/by-id/usb-Cam-video-index0", false},
        {"cam", "cam", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(cameraNode(c.device), c.node);
        EXPECT_EQ(isCameraNumber(c.device), c.number);
    }
    EXPECT_EQ(formatCaptureDevices({{"/dev/video0", "Integrated Camera", "usb-1", {}},
                                    {"/dev/video2",
                                     "USB Camera",
                                     "usb-2",
                                     {"/dev/v4l/by-id/usb-Cam-video-index0",
                                      "/dev/v4l/by-path/pci-0-usb-0:2:1.0-video-index0"}}}),
              "/dev/video0  \"Integrated Camera\"\n"
              "/dev/video2  \"USB Camera\"  /dev/v4l/by-id/usb-Cam-video-index0  "
              "/dev/v4l/by-path/pci-0-usb-0:2:1.0-video-index0\n");
    EXPECT_EQ(whyNoCamera("/no/such/node"), "does not exist");
    EXPECT_EQ(whyNoCamera("/dev/null"), "is not a video device");
}

}  // namespace
