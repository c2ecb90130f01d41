#pragma once
// Holding a camera's colors still: its automatic white balance, exposure and gain turned off at
// the values they had reached, kept across a replug, and the camera left as it was found.

#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/color_lock.h"
#include "capture/camera_controls.h"

// What happened to one control.
struct ControlChange {
    enum class Outcome { Set, Lacking, Refused };
    CameraControl control;
    Outcome outcome = Outcome::Set;
    std::string name;   // the camera's own name for it, or the plain one where it lacks it
    std::string value;  // as set, e.g. "1 (Manual Mode)"
    std::string why;    // why it was refused
};

// What a lock, a release or a restore did, control by control, and the lock that results.
struct ColorsReport {
    ColorLock lock;
    std::vector<ControlChange> changes;
};

// The lock: reads white balance and exposure (and gain, where the camera has an automatic for
// it), turns the automatics off, then writes the values back, so the picture does not jump.
ColorsReport lockColors(CameraControls& controls);

// A kept lock, applied: the automatics off, then the kept values.
ColorsReport applyColorLock(CameraControls& controls, const ColorLock& lock);

// The release: the automatics the camera has back on.
ColorsReport releaseColors(CameraControls& controls);

// Every control's value as it stands; nothing for those the camera lacks.
struct ControlValues {
    std::optional<int> values[cameraControlCount];
};
ControlValues readControls(CameraControls& controls);

// Writes back the values `found` held for the `changed` controls: a value where it was the
// camera's own setting (its automatic off, or missing), then the automatics.
ColorsReport restoreControls(CameraControls& controls, const ControlValues& found,
                             const std::set<CameraControl>& changed);

// One line telling a report: "<action>: set White Balance, Automatic to 0; White Balance
// Temperature to 4650. It has no automatic gain." with what was refused and why; where the
// camera has none of the controls, says so and that nothing changed.
std::string describeColorsReport(const std::string& action, const ColorsReport& report);

// The color controls of one camera over its outages: what it was found as when opened, what
// the program changed since, and the lock kept to be applied at every open.
class CameraColors {
public:
    CameraColors(std::string camera, std::ostream& messages)
        : camera_(std::move(camera)), messages_(messages) {}

    // The camera was opened (again): its controls as found are noted, and a kept lock is
    // applied and told before its first frame is read. `controls` may be null (no requests).
    void opened(std::unique_ptr<CameraControls> controls);
    // The camera went away; its controls with it.
    void closed();

    // Ctrl+L: locks the colors where they are free and keeps the lock; releases them where
    // they are locked. Returns the line that tells it.
    std::string toggle();
    // The lock to keep (from the ranges file): applied now where the camera is open and
    // changes, and at every open; nothing keeps the camera's controls as they are.
    void keep(const std::optional<ColorLock>& lock);
    const std::optional<ColorLock>& kept() const { return kept_; }

    // Puts back, as found at the last open, the controls changed since. Returns the line that
    // tells it; empty where nothing was changed.
    std::string restore();

private:
    void note(const ColorsReport& report);

    std::string camera_;
    std::ostream& messages_;
    std::unique_ptr<CameraControls> controls_;
    ControlValues found_{};
    std::set<CameraControl> changed_;
    std::optional<ColorLock> kept_;
};
