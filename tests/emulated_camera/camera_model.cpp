/*
 * Implements CameraModel, the state behind one emulated camera: the controls its profile has,
 * answered to Video4Linux control requests in the uvcvideo manner, and the frames it renders. The
 * constructor builds the profile's controls and reads the scene; control requests go through find,
 * accessible and clampToControl to check, apply to set (recording each set in log_ for
 * takeControlLog), and currentValue to read. capture renders the scene or a marker, adds noise,
 * applies gains_ and exposure_ for the usb profile, then followScene moves gains_ and exposure_
 * toward the frame; currentValue reports these for manual controls while their automatic runs.
 */
#include "camera_model.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The white balance's neutral temperature, and how fast the automatics follow the scene: each
// frame goes this share of the way to where the scene says.
constexpr double neutralKelvin = 4600;
// Worked number: with a red gain of 1 and a wanted gain of 1.2, the next frame's gain is 1 + 0.2 *
// 0.2 = 1.04.
constexpr double followShare = 0.2;
// The exposure at which the scene shows as it is, and the brightness automatic exposure aims at.
constexpr double plainExposure = 250;
constexpr double targetLevel = 115;
// Pixels of a saturation (on the 0-255 scale) below this are gray enough to show the noise.
constexpr int grayBelow = 64;

// An integer control with no menu and no master, its value starting at its default; the fields
// follow EmulatedControl's declaration order.
EmulatedControl integer(__u32 id, const char* name, int minimum, int maximum, int step,
                        int defaultValue) {
    return {id,          V4L2_CTRL_TYPE_INTEGER, name, minimum, maximum,
            step,        defaultValue,           {},   0,       0,
            defaultValue};
}

// Only these two classes hold the profiles' controls; get and set refuse them with EACCES, and
// queryControl reports them as class entries.
bool isClass(__u32 id) {
    return id == V4L2_CID_USER_CLASS || id == V4L2_CID_CAMERA_CLASS;
}

// Keeps the class bits and sets the low bit, giving the class's own id: V4L2_CID_BRIGHTNESS gives
// V4L2_CID_USER_CLASS, V4L2_CID_EXPOSURE_AUTO gives V4L2_CID_CAMERA_CLASS.
__u32 classOf(__u32 id) {
    return (id & 0x0fff0000) | 1;
}

// Zero-fills first and copies at most size - 1 bytes, so a long name is cut short but always ends
// in a zero byte.
void copyName(__u8* to, size_t size, const std::string& name) {
    std::memset(to, 0, size);
    std::memcpy(to, name.data(), std::min(size - 1, name.size()));
}

}  // namespace

CameraModel::CameraModel(std::string profile, std::string scenePath, int width, int height)
    : profile_(std::move(profile)),
      scenePath_(std::move(scenePath)),
      width_(width),
      height_(height) {
    // atoi gives 0 for text that is no number, which turns the noise off, since addNoise returns
    // for 0 or less.
    if (const char* noise = std::getenv("EMULATED_CAMERA_NOISE")) {
        noise_ = std::atoi(noise);
    }
    // The plain and metadata profiles get no controls at all.
    if (profile_ == "builtin" || profile_ == "usb") {
        controls_.push_back(integer(V4L2_CID_BRIGHTNESS, "Brightness", -64, 64, 1, 0));
    }
    if (profile_ == "usb") {
        EmulatedControl autoWhite{V4L2_CID_AUTO_WHITE_BALANCE,
                                  V4L2_CTRL_TYPE_BOOLEAN,
                                  "White Balance, Automatic",
                                  0,
                                  1,
                                  1,
                                  1,
                                  {},
                                  0,
                                  0,
                                  1};
        controls_.push_back(autoWhite);
        controls_.push_back(integer(V4L2_CID_GAIN, "Gain", 0, 100, 1, 32));
        EmulatedControl temperature = integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                                              "White Balance Temperature", 2800, 6500, 10, 4600);
        // Temperature is active only while automatic white balance is 0.
        temperature.master = V4L2_CID_AUTO_WHITE_BALANCE;
        temperature.masterManual = 0;
        controls_.push_back(temperature);
        // The range spans 0 to 3 but only the manual and aperture priority items exist, so
        // clampToControl refuses 1 and 2 with EINVAL.
        EmulatedControl autoExposure{V4L2_CID_EXPOSURE_AUTO,
                                     V4L2_CTRL_TYPE_MENU,
                                     "Auto Exposure",
                                     0,
                                     3,
                                     1,
                                     V4L2_EXPOSURE_APERTURE_PRIORITY,
                                     {{V4L2_EXPOSURE_MANUAL, "Manual Mode"},
                                      {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}},
                                     0,
                                     0,
                                     V4L2_EXPOSURE_APERTURE_PRIORITY};
        controls_.push_back(autoExposure);
        EmulatedControl exposure =
            integer(V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", 3, 2047, 1, 250);
        exposure.master = V4L2_CID_EXPOSURE_AUTO;
        exposure.masterManual = V4L2_EXPOSURE_MANUAL;
        controls_.push_back(exposure);
    }
    // Read now so the first frame already shows the scene.
    loadScene();
}

std::string CameraModel::card() const {
    if (profile_ == "usb") {
        return "USB Camera";
    }
    if (profile_ == "builtin" || profile_ == "metadata") {
        return "Integrated Camera";
    }
    return "Emulated camera";
}

std::string CameraModel::busInfo() const {
    return profile_ == "usb" ? "usb-0000:00:14.0-2" : "usb-0000:00:14.0-6";
}

// The gains and exposure go back to neutral too, so the automatics start again from the plain
// picture.
void CameraModel::reset() {
    for (EmulatedControl& control : controls_) {
        control.value = control.defaultValue;
    }
    gains_[0] = gains_[1] = gains_[2] = 1;
    exposure_ = plainExposure;
}

EmulatedControl* CameraModel::find(__u32 id) {
    for (EmulatedControl& control : controls_) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

const EmulatedControl* CameraModel::find(__u32 id) const {
    // Shares the search with the non-const find, which changes nothing.
    return const_cast<CameraModel*>(this)->find(id);
}

// With V4L2_CTRL_FLAG_NEXT_CTRL it answers the first entry above the masked id, otherwise only an
// exact match; enumerating from 0 answers V4L2_CID_USER_CLASS before Brightness, since the class
// id is the smaller.
int CameraModel::queryControl(v4l2_queryctrl& query) const {
    const bool next = query.id & V4L2_CTRL_FLAG_NEXT_CTRL;
    const __u32 wanted = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    // The controls and, before the first of each class, the class itself: in order of ids, as
    // an enumeration with V4L2_CTRL_FLAG_NEXT_CTRL walks them.
    std::vector<__u32> entries;
    for (const EmulatedControl& control : controls_) {
        entries.push_back(control.id);
        entries.push_back(classOf(control.id));
    }
    std::sort(entries.begin(), entries.end());
    // Several controls of one class push the same class id; unique leaves one.
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    __u32 id = 0;
    for (__u32 entry : entries) {
        if (next ? entry > wanted : entry == wanted) {
            id = entry;
            break;
        }
    }
    // No entry left: EINVAL, which ends an enumeration.
    if (id == 0) {
        return EINVAL;
    }
    std::memset(&query, 0, sizeof query);
    query.id = id;
    if (isClass(id)) {
        query.type = V4L2_CTRL_TYPE_CTRL_CLASS;
        query.flags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
        copyName(query.name, sizeof query.name,
                 id == V4L2_CID_USER_CLASS ? "User Controls" : "Camera Controls");
        return 0;
    }
    // Every non-class entry came from controls_, so find cannot return null here.
    const EmulatedControl& found = *find(id);
    query.type = found.type;
    copyName(query.name, sizeof query.name, found.name);
    query.minimum = found.minimum;
    query.maximum = found.maximum;
    query.step = found.step;
    query.default_value = found.defaultValue;
    if (found.master) {
        const EmulatedControl* master = find(found.master);
        if (master && master->value != found.masterManual) {
            query.flags |= V4L2_CTRL_FLAG_INACTIVE;
        }
    }
    return 0;
}

// Items are looked up by index in the menu map, so for auto exposure indexes 0 and 3 answer and 1
// and 2 give EINVAL; the memset clears the reserved fields, keeping id and index.
int CameraModel::queryMenu(v4l2_querymenu& item) const {
    const EmulatedControl* control = find(item.id);
    if (!control || control->type != V4L2_CTRL_TYPE_MENU) {
        return EINVAL;
    }
    const auto name = control->menu.find(static_cast<int>(item.index));
    if (name == control->menu.end()) {
        return EINVAL;
    }
    const __u32 id = item.id, index = item.index;
    std::memset(&item, 0, sizeof item);
    item.id = id;
    item.index = index;
    copyName(item.name, sizeof item.name, name->second);
    return 0;
}

// While the automatic runs, temperature is derived from the red gain: gains_[2] = 1.1 gives 5060
// K, lround(506) * 10 = 5060, within 2800 to 6500; the only other mastered control, exposure,
// reports exposure_ rounded.
int CameraModel::currentValue(const EmulatedControl& control) const {
    const EmulatedControl* master = control.master ? find(control.master) : nullptr;
    if (master && master->value != control.masterManual) {
        if (control.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
            const double kelvin = neutralKelvin * gains_[2];
            return std::clamp(static_cast<int>(std::lround(kelvin / 10) * 10), control.minimum,
                              control.maximum);
        }
        return std::clamp(static_cast<int>(std::lround(exposure_)), control.minimum,
                          control.maximum);
    }
    return control.value;
}

int CameraModel::getControl(v4l2_control& request) const {
    if (isClass(request.id)) {
        return EACCES;
    }
    const EmulatedControl* control = find(request.id);
    if (!control) {
        return EINVAL;
    }
    request.value = currentValue(*control);
    return 0;
}

// Integers snap to the nearest step counted from the minimum, then clamp: temperature 4604 becomes
// 2800 + lround(180.4) * 10 = 4600; booleans clamp to 0 or 1; menus refuse a value out of range
// with ERANGE and a missing item with EINVAL; other types pass unchanged.
int CameraModel::clampToControl(const EmulatedControl& control, int& value) const {
    switch (control.type) {
        case V4L2_CTRL_TYPE_INTEGER: {
            const int step = std::max(1, control.step);
            value = control.minimum +
                    static_cast<int>(std::lround(double(value - control.minimum) / step)) * step;
            value = std::clamp(value, control.minimum, control.maximum);
            return 0;
        }
        case V4L2_CTRL_TYPE_BOOLEAN:
            value = std::clamp(value, 0, 1);
            return 0;
        case V4L2_CTRL_TYPE_MENU:
            if (value < control.minimum || value > control.maximum) {
                return ERANGE;
            }
            return control.menu.count(value) ? 0 : EINVAL;
        default:
            return 0;
    }
}

int CameraModel::accessible(__u32 id, const v4l2_ext_controls* with) const {
    if (isClass(id)) {
        return EACCES;
    }
    const EmulatedControl* control = find(id);
    if (!control) {
        return EINVAL;
    }
    if (!control->master) {
        return 0;
    }
    // As uvcvideo: a manual control may be set only while its automatic is off, or is being
    // turned off in the same request.
    if (with) {
        // Scanned from the last entry back, so the master's last value in the request decides.
        for (int i = static_cast<int>(with->count) - 1; i >= 0; --i) {
            if (with->controls[i].id == control->master) {
                return with->controls[i].value == control->masterManual ? 0 : EACCES;
            }
        }
    }
    const EmulatedControl* master = find(control->master);
    return master && master->value != control->masterManual ? EACCES : 0;
}

// Runs before the master's value changes, so currentValue still sees the automatic on and the
// manual control keeps where the automatic had taken it; done after, it would read its stale
// stored value.
void CameraModel::apply(EmulatedControl& control, int value) {
    // An automatic turned off leaves its manual control where it had taken it.
    for (EmulatedControl& slave : controls_) {
        if (slave.master == control.id && value == slave.masterManual &&
            control.value != slave.masterManual) {
            slave.value = currentValue(slave);
        }
    }
    control.value = value;
    // Logged on every set, even one that changes nothing.
    log_.push_back("set " + control.name + " " + std::to_string(value));
}

int CameraModel::setControl(v4l2_control& request) {
    if (const int refused = accessible(request.id, nullptr)) {
        return refused;
    }
    EmulatedControl& control = *find(request.id);
    int value = request.value;
    if (const int wrong = clampToControl(control, value)) {
        return wrong;
    }
    apply(control, value);
    // The caller sees the value after clamping.
    request.value = value;
    return 0;
}

// Two passes: every control is checked before any is set, so a refused request leaves all
// unchanged. VIDIOC_TRY_EXT_CTRLS checks as a set does but without the request's masters, and
// changes nothing.
int CameraModel::extendedControls(unsigned long request, v4l2_ext_controls& controls) {
    const bool setting = request == VIDIOC_S_EXT_CTRLS;
    const bool reading = request == VIDIOC_G_EXT_CTRLS;
    for (__u32 i = 0; i < controls.count; ++i) {
        v4l2_ext_control& one = controls.controls[i];
        const int refused = reading ? (isClass(one.id) ? EACCES
                                       : find(one.id)  ? 0
                                                       : EINVAL)
                                    : accessible(one.id, setting ? &controls : nullptr);
        int value = one.value;
        const int wrong = refused ? refused : reading ? 0 : clampToControl(*find(one.id), value);
        if (wrong) {
            // As the framework does: a failed check before anything is set names the whole
            // request when setting, the control when reading or trying.
            controls.error_idx = setting ? controls.count : i;
            return wrong;
        }
    }
    for (__u32 i = 0; i < controls.count; ++i) {
        v4l2_ext_control& one = controls.controls[i];
        EmulatedControl& control = *find(one.id);
        if (reading) {
            one.value = currentValue(control);
        } else if (setting) {
            int value = one.value;
            // The first pass's clamped value was not kept, so it is clamped again; its result is
            // already known to be 0.
            clampToControl(control, value);
            apply(control, value);
            one.value = value;
        }
    }
    return 0;
}

std::vector<std::string> CameraModel::takeControlLog() {
    std::vector<std::string> taken;
    taken.swap(log_);
    return taken;
}

// The file's modification time in ms is kept in sceneStamp_; an unchanged file is not read again,
// and a missing or unparsable file keeps the scene already loaded.
void CameraModel::loadScene() {
    struct stat status {};
    if (scenePath_.empty() || ::stat(scenePath_.c_str(), &status) != 0) {
        return;
    }
    const long stamp = status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1000000;
    if (stamp == sceneStamp_) {
        return;
    }
    FILE* file = std::fopen(scenePath_.c_str(), "rb");
    int w = 0, h = 0, top = 0;
    // fgetc takes the single whitespace byte that ends the PPM header before the pixel data.
    if (!file || std::fscanf(file, "P6 %d %d %d", &w, &h, &top) != 3 || std::fgetc(file) == EOF) {
        if (file) {
            std::fclose(file);
        }
        return;
    }
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    const size_t got = std::fread(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
    // The scene is cropped to the camera's size; parts the image does not cover, or bytes the file
    // lacked, stay gray 128. PPM's RGB is stored as BGR.
    scene_.assign(size_t(width_) * height_ * 3, 128);
    for (int y = 0; y < std::min(h, height_); ++y) {
        for (int x = 0; x < std::min(w, width_); ++x) {
            const size_t from = (size_t(y) * w + x) * 3;
            if (from + 2 < got) {
                float* to = scene_.data() + (size_t(y) * width_ + x) * 3;
                to[0] = rgb[from + 2];
                to[1] = rgb[from + 1];
                to[2] = rgb[from];
            }
        }
    }
    // Set only after a full read, so a failed parse is tried again at the next load.
    sceneStamp_ = stamp;
}

void CameraModel::render(unsigned char* pixels, long number) const {
    const size_t bytes = size_t(width_) * height_ * 3;
    if (scene_.empty()) {
        std::memset(pixels, 128, bytes);
        // Frame 7 puts the marker at x 34 to 49, y 100 to 115; number % 100 keeps x between 20 and
        // 218.
        const int left = 20 + 2 * static_cast<int>(number % 100), top = 100;
        for (int y = top; y < top + 16 && y < height_; ++y) {
            for (int x = left; x < left + 16 && x < width_; ++x) {
                unsigned char* p = pixels + (size_t(y) * width_ + x) * 3;
                p[0] = 60;
                p[1] = 130;
                p[2] = 60;
            }
        }
    } else {
        for (size_t i = 0; i < bytes; ++i) {
            pixels[i] = static_cast<unsigned char>(scene_[i]);
        }
    }
    // The sensor's noise, on the scene's gray before the camera's gains tint it: a warm white
    // balance turns the gray orange, and the sensor is as noisy as ever.
    addNoise(pixels, number);
    if (profile_ != "usb") {
        return;  // no automatics, and nothing moves the picture
    }
    const EmulatedControl* gain = find(V4L2_CID_GAIN);
    const EmulatedControl* brightness = find(V4L2_CID_BRIGHTNESS);
    // Exposure and gain multiply: exposure 500 with gain 32 gives 2, exposure 250 with gain 82
    // gives 1.5; brightness is added after scaling.
    const double level = exposure_ / plainExposure * (1 + (gain->value - 32) / 100.0);
    double factor[3];
    for (int c = 0; c < 3; ++c) {
        factor[c] = gains_[c] * level;
    }
    for (size_t i = 0; i < bytes; i += 3) {
        for (int c = 0; c < 3; ++c) {
            const double v = pixels[i + c] * factor[c] + brightness->value;
            pixels[i + c] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    }
}

void CameraModel::addNoise(unsigned char* pixels, long number) const {
    if (noise_ <= 0) {
        return;
    }
    // Seeded from the frame number, so each frame gets its own noise and the same number always
    // the same noise.
    std::uint32_t state = 2463534242u ^ static_cast<std::uint32_t>(number * 2654435761u);
    const size_t bytes = size_t(width_) * height_ * 3;
    for (size_t i = 0; i < bytes; i += 3) {
        unsigned char* p = pixels + i;
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        // The marker's (60, 130, 60) gives 70 * 255 = 17850 against 64 * 130 = 8320, so it is
        // kept; gray 128 gives 0 and is noisy. Pure black gives 0 >= 0 and is kept exact too.
        if ((high - low) * 255 >= grayBelow * high) {
            continue;  // a colored pixel: kept exact, so a marker's colors can be compared
        }
        for (int c = 0; c < 3; ++c) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // An offset between -noise_ and +noise_, clamped to a byte.
            const int v = p[c] + static_cast<int>(state % (2 * noise_ + 1)) - noise_;
            p[c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
    }
}

// Reads the frame after render, so the means include the camera's own gains, which are divided out
// below.
void CameraModel::followScene(const unsigned char* pixels) {
    // What this frame showed, before the camera's own gains: the scene's means per channel.
    const size_t count = size_t(width_) * height_;
    double mean[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            mean[c] += pixels[i * 3 + c];
        }
    }
    for (double& m : mean) {
        // At least 1, so the divisions below never divide by zero.
        m = std::max(1.0, m / count);
    }
    const EmulatedControl* autoWhite = find(V4L2_CID_AUTO_WHITE_BALANCE);
    const EmulatedControl* temperature = find(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    double red = gains_[2];
    if (autoWhite->value) {
        // Gray world: red and blue gains that make the frame's red and blue means alike.
        const double sceneRed = mean[2] / gains_[2], sceneBlue = mean[0] / gains_[0];
        // With red gain r and blue gain 1/r, equal means need r squared = sceneBlue / sceneRed:
        // blue 120 and red 80 want about 1.225; the clamp keeps r between 2800/4600 and 6500/4600.
        const double wanted =
            std::clamp(std::sqrt(sceneBlue / sceneRed), 2800 / neutralKelvin, 6500 / neutralKelvin);
        red += followShare * (wanted - red);
    } else {
        // Manual: the set temperature over neutral, 5060 K giving 1.1.
        red = temperature->value / neutralKelvin;
    }
    gains_[2] = red;
    gains_[0] = 1 / red;
    gains_[1] = 1;
    const EmulatedControl* autoExposure = find(V4L2_CID_EXPOSURE_AUTO);
    const EmulatedControl* exposure = find(V4L2_CID_EXPOSURE_ABSOLUTE);
    if (autoExposure->value != V4L2_EXPOSURE_MANUAL) {
        // The frame's luma with weights in BGR order; a level of 57.5 wants twice the exposure, so
        // this frame raises it by 20%.
        const double level = 0.114 * mean[0] + 0.587 * mean[1] + 0.299 * mean[2];
        exposure_ = std::clamp(exposure_ * (1 + followShare * (targetLevel / level - 1)),
                               double(exposure->minimum), double(exposure->maximum));
    } else {
        // Manual exposure is taken as set, in the control's units.
        exposure_ = exposure->value;
    }
}

void CameraModel::capture(unsigned char* pixels, long number) {
    // Counted by frames captured into a buffer: which numbers find one follows the reader's pace.
    if (captured_++ % 10 == 0) {
        loadScene();
    }
    render(pixels, number);
    // The controls followScene reads exist only in the usb profile.
    if (profile_ == "usb") {
        followScene(pixels);
    }
}
