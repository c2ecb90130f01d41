#pragma once
// One emulated camera as a program meets it through Video4Linux: what it is called, the
// controls it has as the uvcvideo driver presents them, its automatics, and the frames it
// captures of its scene. No system call is made here.

#include <linux/videodev2.h>

#include <map>
#include <string>
#include <vector>

// A control as the driver presents it.
struct EmulatedControl {
    __u32 id;
    __u32 type;  // V4L2_CTRL_TYPE_INTEGER, _BOOLEAN or _MENU
    std::string name;
    int minimum, maximum, step, defaultValue;
    std::map<int, std::string> menu;  // for a menu: the items the camera has
    __u32 master = 0;                 // the automatic that makes it inactive, if any
    int masterManual = 0;             // the automatic's value in which it is active
    int value = 0;
};

// Which camera it is: "plain" (no controls, as most emulations), "builtin" (a laptop's own
// camera: brightness only), "usb" (white balance, exposure and gain, each with its automatic
// but gain, as uvcvideo has them), "metadata" (a node that carries no pictures).
class CameraModel {
public:
    CameraModel(std::string profile, std::string scenePath, int width, int height);

    const std::string& profile() const { return profile_; }
    bool capturesVideo() const { return profile_ != "metadata"; }
    std::string card() const;
    std::string busInfo() const;

    // The controls back at their defaults, automatics on: a replugged camera.
    void reset();

    // VIDIOC_QUERYCTRL, VIDIOC_QUERYMENU, VIDIOC_G_CTRL, VIDIOC_S_CTRL, and the extended-control
    // requests, answered as uvcvideo answers them; 0 or an errno.
    int queryControl(v4l2_queryctrl& query) const;
    int queryMenu(v4l2_querymenu& item) const;
    int getControl(v4l2_control& control) const;
    int setControl(v4l2_control& control);
    int extendedControls(unsigned long request, v4l2_ext_controls& controls);

    // Captures frame `number` into `pixels` (BGR24): the scene as the camera's white balance,
    // exposure and gain render it, with the sensor's noise; then the automatics move toward what
    // this frame showed. The noise, up to EMULATED_CAMERA_NOISE (2 unless set) either way in
    // each channel, changes from frame to frame, as a live sensor's does, so no two frames are
    // alike; it shows in the gray parts of the scene only (judged before the white balance tints
    // them), which keeps a marker's colors exact for the tests that compare them.
    void capture(unsigned char* pixels, long number);

    // One line per control set, "set NAME VALUE", for the log.
    std::vector<std::string> takeControlLog();

private:
    EmulatedControl* find(__u32 id);
    const EmulatedControl* find(__u32 id) const;
    // The value a request reads: for a manual control while its automatic runs, where the
    // automatic has taken it.
    int currentValue(const EmulatedControl& control) const;
    // Whether a set of `id` may be made, with the masters set in the same request taken as set.
    int accessible(__u32 id, const v4l2_ext_controls* with) const;
    int clampToControl(const EmulatedControl& control, int& value) const;
    void apply(EmulatedControl& control, int value);
    void loadScene();
    void render(unsigned char* pixels, long number) const;
    void followScene(const unsigned char* pixels);
    void addNoise(unsigned char* pixels, long number) const;

    std::string profile_;
    std::string scenePath_;
    int width_, height_;
    std::vector<EmulatedControl> controls_;
    std::vector<float> scene_;  // BGR, 0-255; empty: the numbered green marker on gray
    long sceneStamp_ = -1;
    long captured_ = 0;
    double gains_[3] = {1, 1, 1};  // blue, green, red: the white balance
    double exposure_ = 250;        // in the exposure control's units
    std::vector<std::string> log_;
    int noise_ = 2;
};
