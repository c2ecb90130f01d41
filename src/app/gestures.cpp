#include "app/gestures.h"

#include <optional>
#include <ostream>

#include "gui/camera_notes.h"
#include "gui/panels.h"
#include "gui/shortcuts.h"
#include "tuning/teach_history.h"
#include "tuning/threshold_table.h"
#include "vision/pixel_readout.h"
#include "vision/teaching.h"

namespace {

FrameSource* source = nullptr;
std::ostream* messages = nullptr;
cv::Mat shownHsv;

// The teaches of this run, for Ctrl+Z.
TeachHistory teaches;

// A gesture's line on the messages stream, and its words over the camera image.
void tell(const std::string& line, const std::string& note) {
    *messages << line << std::endl;
    showNote(note);
}

void teachAt(DisplayWindow window, cv::Point point) {
    const TaughtRange taught = teachRange(shownHsv, point);
    if (!taught.found) {
        *messages << describePixel(shownHsv, point, thresholdTable) << std::endl;
        return;
    }
    const MarkerColor color =
        window == CameraWindow ? nearestMarkerColor(taught.hue) : static_cast<MarkerColor>(window);
    teaches.record({color, point, thresholdTable[color]});
    setThresholds(color, taught.range);
    tell(describeTeaching(color, point, taught), std::string("taught ") + markerColorName(color));
}

}  // namespace

void startGestures(FrameSource& frames, std::ostream& out) {
    source = &frames;
    messages = &out;
    onDisplayClick(handleClick);
    onCtrlKey('Z', undoTeach);
    onCtrlKey('L', toggleColorLock);
}

void noteFrameOnScreen(const cv::Mat& hsvFrame) {
    shownHsv = hsvFrame;
}

void handleClick(DisplayWindow window, cv::Point point, Click click) {
    if (!messages) {
        return;
    }
    if (click == Click::Teach) {
        teachAt(window, point);
    } else {
        *messages << describePixel(shownHsv, point, thresholdTable) << std::endl;
    }
}

void undoTeach() {
    if (!messages) {
        return;
    }
    if (const std::optional<TeachHistory::Teach> teach = teaches.undo()) {
        setThresholds(teach->color, teach->before);
        tell(describeUndo(*teach), std::string("undid the teach of ") +
                                       markerColorName(teach->color));
    } else {
        tell("Nothing to undo: no teach is left since the start.", "nothing to undo");
    }
}

void toggleColorLock() {
    if (!messages) {
        return;
    }
    CameraColors* colors = source ? source->cameraColors() : nullptr;
    if (!colors) {
        tell("A recording has no camera whose colors could be locked; nothing was changed.",
             "no camera to lock");
        return;
    }
    const bool wasLocked = colors->kept().has_value();
    const std::string line = colors->toggle();
    colorLock = colors->kept();
    tell(line, colorLock ? "colors locked: " + describeColorLock(*colorLock)
               : wasLocked ? "colors released: automatics on"
                           : "colors not locked");
}
