/*
 * Holds a camera's white balance, exposure and gain still, and gives them back later. lockColors
 * reads the current values and passes them to applyColorLock, which turns each automatic off
 * before it writes the value. releaseColors turns the automatics back on, and restoreControls puts
 * back what readControls found. CameraColors keeps the lock across closes and reopens: opened
 * reapplies a kept lock, or a release that was asked for while the camera was away; toggle and
 * keep change the lock; note records which controls were set; and restore writes back only those.
 * Each operation returns a ColorsReport, which describeColorsReport turns into one line.
 */
#include "capture/camera_colors.h"

#include <algorithm>
#include <ostream>

namespace {

// The value controls a lock holds, with the automatic each is held by and where it is kept.
struct Held {
    CameraControl value;
    CameraControl automatic;
    // A member pointer into ColorLock, so the one table drives reading, writing and testing all
    // three values.
    std::optional<int> ColorLock::*kept;
};
// The order here sets the order of the changes in every report, with white balance first.
const Held held[] = {
    {CameraControl::WhiteBalance, CameraControl::AutoWhiteBalance, &ColorLock::whiteBalance},
    {CameraControl::Exposure, CameraControl::AutoExposure, &ColorLock::exposure},
    {CameraControl::Gain, CameraControl::AutoGain, &ColorLock::gain},
};

// The plain name is used because the camera gives no name for a control it lacks; the value and
// the reason stay empty.
ControlChange lacking(CameraControl control) {
    return {control, ControlChange::Outcome::Lacking, plainControlName(control), "", ""};
}

// Sets the control and notes what came of it.
void setControl(CameraControls& controls, CameraControl control, int value, ColorsReport& report) {
    // A control the camera does not list is reported as lacking and is not written.
    const std::optional<std::string> name = controls.name(control);
    if (!name) {
        report.changes.push_back(lacking(control));
        return;
    }
    // An empty string from set means success; anything else is the camera's reason.
    const std::string why = controls.set(control, value);
    if (!why.empty()) {
        report.changes.push_back({control, ControlChange::Outcome::Refused, *name,
                                  controls.describeValue(control, value), why});
        return;
    }
    // A camera takes what it can of a value out of its range, and says nothing: what it holds
    // is read back, and that is what is told. An automatic is on or off as set.
    const int held = isAutomatic(control) ? value : controls.get(control).value_or(value);
    report.changes.push_back(
        {control, ControlChange::Outcome::Set, *name, controls.describeValue(control, held), ""});
}

// Whether the camera has both the control and its automatic.
bool hasBoth(CameraControls& controls, const Held& h) {
    return controls.name(h.value) && controls.name(h.automatic);
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i ? between : "") + parts[i];
    }
    return text;
}

}  // namespace

ColorsReport lockColors(CameraControls& controls) {
    ColorsReport report;
    for (const Held& h : held) {
        if (hasBoth(controls, h)) {
            // Only values whose camera has both the control and its automatic are captured. The
            // others stay absent, as does a value get cannot read, so applyColorLock leaves them
            // alone.
            report.lock.*h.kept = controls.get(h.value);
        }
    }
    // A camera with no usable pair gets an empty lock; its report then holds only lacking
    // automatics.
    return applyColorLock(controls, report.lock);
}

ColorsReport applyColorLock(CameraControls& controls, const ColorLock& lock) {
    ColorsReport report;
    report.lock = lock;
    for (const Held& h : held) {
        if (lock.*h.kept) {
            // All automatics go off in this first pass and the values are written in a second, so
            // no value is written while its own automatic is still on.
            setControl(controls, h.automatic, controls.automaticValue(h.automatic, false), report);
        } else if (!controls.name(h.automatic)) {
            report.changes.push_back(lacking(h.automatic));
        }
    }
    // A value is held only where the camera has its automatic: without one (most cameras'
    // gain) it is the camera's own setting, and is left alone.
    for (const Held& h : held) {
        if (lock.*h.kept && controls.name(h.automatic)) {
            setControl(controls, h.value, *(lock.*h.kept), report);
        }
    }
    return report;
}

ColorsReport releaseColors(CameraControls& controls) {
    ColorsReport report;
    for (const Held& h : held) {
        if (controls.name(h.automatic)) {
            // automaticValue with true gives the value that means this control's automatic is on.
            setControl(controls, h.automatic, controls.automaticValue(h.automatic, true), report);
        } else {
            report.changes.push_back(lacking(h.automatic));
        }
    }
    return report;
}

ControlValues readControls(CameraControls& controls) {
    ControlValues found;
    for (int i = 0; i < cameraControlCount; ++i) {
        if (controls.name(allCameraControls[i])) {
            // A control the camera lacks stays absent, and so does one whose get reads nothing.
            found.values[i] = controls.get(allCameraControls[i]);
        }
    }
    return found;
}

ColorsReport restoreControls(CameraControls& controls, const ControlValues& found,
                             const std::set<CameraControl>& changed) {
    ColorsReport report;
    // Writes back only controls this run set whose first value is known.
    const auto restore = [&](CameraControl control) {
        const std::optional<int>& value = found.values[static_cast<int>(control)];
        if (changed.count(control) && value) {
            setControl(controls, control, *value, report);
        }
    };
    // A value is written back only where it was the camera's own setting, its automatic off or
    // missing, and while the automatic is still off; then the automatics go back.
    for (const Held& h : held) {
        const std::optional<int>& automatic = found.values[static_cast<int>(h.automatic)];
        // For example, take exposure found with its automatic on: the value was the automatic's
        // choice, so it is not written back, and only the automatic is turned on again below.
        const bool ownSetting =
            !automatic || *automatic == controls.automaticValue(h.automatic, false);
        if (!ownSetting || !changed.count(h.value)) {
            continue;
        }
        // The automatic was changed since it was found, perhaps turned on by a release, so it is
        // turned off again before the value is written.
        if (automatic && changed.count(h.automatic)) {
            setControl(controls, h.automatic, controls.automaticValue(h.automatic, false), report);
        }
        restore(h.value);
    }
    // Automatics come back last, after every value is written, so each returns to its first state
    // only once its value is in place.
    for (const Held& h : held) {
        restore(h.automatic);
    }
    return report;
}

std::string describeColorsReport(const std::string& action, const ColorsReport& report) {
    std::vector<std::string> set, lacks, refused;
    for (const ControlChange& change : report.changes) {
        switch (change.outcome) {
            case ControlChange::Outcome::Set:
                set.push_back(change.name + " to " + change.value);
                break;
            case ControlChange::Outcome::Lacking:
                lacks.push_back(change.name);
                break;
            case ControlChange::Outcome::Refused:
                refused.push_back(change.name + " " + change.value + " (" + change.why + ")");
                break;
        }
    }
    // Only lacking changes, or no changes at all: the camera offered nothing to set.
    if (set.empty() && refused.empty()) {
        return action +
               ": the camera has no automatic white balance, exposure or gain; nothing "
               "was changed.";
    }
    std::string line = action + ":";
    if (!set.empty()) {
        line += " set " + joined(set, "; ") + ".";
    }
    if (!refused.empty()) {
        line += " The camera refused " + joined(refused, "; ") + ".";
    }
    if (!lacks.empty()) {
        line += " It has no " + joined(lacks, ", ") + ".";
    }
    return line;
}

void CameraColors::note(const ColorsReport& report) {
    bool valuesSet = false;
    for (const ControlChange& change : report.changes) {
        if (change.outcome != ControlChange::Outcome::Set) {
            continue;
        }
        // Every control that was set, automatic or not, is remembered here until restore clears
        // the set.
        changed_.insert(change.control);
        if (!isAutomatic(change.control)) {
            // The first value set in a report replaces the shown list; a report that sets only
            // automatics leaves the list as it was.
            if (!valuesSet) {
                held_.clear();
                valuesSet = true;
            }
            held_.push_back(change.name + " " + change.value);
        }
    }
}

void CameraColors::opened(std::unique_ptr<CameraControls> controls) {
    controls_ = std::move(controls);
    if (!controls_) {
        return;
    }
    // Controls are read only on the first open, so restore puts back the camera as first found,
    // not as a lock left it.
    if (!found_) {
        found_ = readControls(*controls_);
    }
    // A kept lock takes precedence over a pending release. Either way the pending release is
    // cleared below, so it is acted on at most once.
    if (kept_) {
        const ColorsReport report = applyColorLock(*controls_, *kept_);
        note(report);
        messages_ << describeColorsReport("Locked the colors of " + camera_ + " as kept", report)
                  << std::endl;
    } else if (releaseOnReturn_) {
        const ColorsReport report = releaseColors(*controls_);
        note(report);
        messages_ << describeColorsReport("Released the colors of " + camera_ + " as asked", report)
                  << std::endl;
    }
    releaseOnReturn_ = false;
}

void CameraColors::closed() {
    // The kept lock, the found values and the changed set outlast the close, ready for the next
    // call to opened.
    controls_.reset();
}

std::string CameraColors::toggle() {
    if (!controls_) {
        // Without the camera only a release can be recorded; opened turns the automatics on when
        // the camera returns.
        if (!kept_) {
            return "Cannot lock the colors of " + camera_ +
                   ": it is not open; nothing was changed.";
        }
        kept_.reset();
        held_.clear();
        releaseOnReturn_ = true;
        return "Released the colors of " + camera_ +
               ": it is not open now; its automatics go back on when it returns.";
    }
    ColorsReport report;
    std::string action;
    if (kept_) {
        report = releaseColors(*controls_);
        kept_.reset();
        held_.clear();
        action = "Released the colors of " + camera_;
    } else {
        report = lockColors(*controls_);
        action = "Locked the colors of " + camera_;
        // A lock that captured nothing is not kept, so the next toggle tries to lock again instead
        // of releasing.
        if (report.lock != ColorLock{}) {
            kept_ = report.lock;
        }
    }
    note(report);
    return describeColorsReport(action, report);
}

void CameraColors::keep(const std::optional<ColorLock>& lock) {
    // Setting the lock already kept does nothing, so it is neither reapplied nor reported.
    if (lock == kept_) {
        return;
    }
    kept_ = lock;
    if (!lock) {
        held_.clear();
    }
    if (!controls_) {
        // While the camera is closed, a new lock waits in kept_ for opened, and a removal becomes
        // a pending release.
        releaseOnReturn_ = !lock;
        return;
    }
    const ColorsReport report =
        lock ? applyColorLock(*controls_, *lock) : releaseColors(*controls_);
    note(report);
    messages_ << describeColorsReport((lock ? "Locked the colors of " : "Released the colors of ") +
                                          camera_ + " as the ranges file now says",
                                      report)
              << std::endl;
}

std::string CameraColors::lockWords() const {
    if (!kept_) {
        return "";
    }
    std::string words = "colors locked";
    for (size_t i = 0; i < held_.size(); ++i) {
        // The held values follow a colon and are separated by a middle dot; with none held, the
        // words stop at "colors locked".
        words += (i == 0 ? ": " : " \u00b7 ") + held_[i];
    }
    return words;
}

std::string CameraColors::restore(std::unique_ptr<CameraControls> reopened) {
    // The open controls are preferred. Otherwise the reopened handle is used for this restore
    // alone and is released on return.
    CameraControls* controls = controls_ ? controls_.get() : reopened.get();
    // Returns nothing when there are no controls, when nothing was ever read, or when this run
    // changed nothing.
    if (!controls || !found_ || changed_.empty()) {
        return "";
    }
    const ColorsReport report = restoreControls(*controls, *found_, changed_);
    // Cleared so that a second restore writes nothing again.
    changed_.clear();
    return describeColorsReport("Put the controls of " + camera_ + " back as they were found",
                                report);
}
