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

// The color controls of one camera over its outages: what it was found as when the program
// first touched it, what the program changed since, and the lock kept to be applied at every
// open.
class CameraColors {
public:
    CameraColors(std::string camera, std::ostream& messages)
        : camera_(std::move(camera)), messages_(messages) {}

    // The camera was opened (again): at the first open that has controls they are noted as
    // found, for the whole run (a later open may find the camera as this program left it: a
    // stall is no replug); a kept lock, or a release asked for while it was away, is applied
    // and told before its first frame is read. `controls` may be null (no requests).
    void opened(std::unique_ptr<CameraControls> controls);
    // The camera went away; its controls with it. What was changed is still to be put back.
    void closed();

    // Ctrl+L: locks the colors where they are free and keeps the lock; releases them where
    // they are locked. While the camera is away a release is taken and kept for its return; a
    // lock cannot be (there are no values to hold). Returns the line that tells it.
    std::string toggle();
    // The lock to keep (from the ranges file): applied now where the camera is open and
    // changes, and at every open; nothing keeps the camera's controls as they are.
    void keep(const std::optional<ColorLock>& lock);
    const std::optional<ColorLock>& kept() const { return kept_; }

    // "colors locked: White Balance Temperature 6500 · Exposure Time, Absolute 3": the values
    // the camera holds under the lock, read back, in its own control names; "colors locked"
    // alone while they cannot be read (the camera away); empty while nothing is locked.
    std::string lockWords() const;

    // Puts back the controls changed in this run as they were found when the program first
    // touched the camera: on the open camera, or where it is not open (an outage, a stall),
    // on `reopened`, its controls reached through its node alone. Returns the line that tells
    // it; empty where nothing was changed.
    std::string restore(std::unique_ptr<CameraControls> reopened = nullptr);

private:
    void note(const ColorsReport& report);

    std::string camera_;
    std::ostream& messages_;
    std::unique_ptr<CameraControls> controls_;
    std::optional<ControlValues> found_;
    std::set<CameraControl> changed_;
    std::optional<ColorLock> kept_;
    bool releaseOnReturn_ = false;   // released while away: the automatics go back on at the open
    std::vector<std::string> held_;  // "White Balance Temperature 6500", as last read back
};
