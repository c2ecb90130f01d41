#include "app/gestures.h"

#include <optional>
#include <ostream>

#include "gui/panels.h"
#include "gui/shortcuts.h"
#include "tuning/teach_history.h"
#include "tuning/threshold_table.h"
#include "vision/pixel_readout.h"
#include "vision/teaching.h"

namespace {

struct FrameOnScreen {
    cv::Mat hsvFrame;
    std::ostream* messages = nullptr;
};
FrameOnScreen shown;

// The teaches of this run, for Ctrl+Z.
TeachHistory teaches;

void teachAt(DisplayWindow window, cv::Point point) {
    const TaughtRange taught = teachRange(shown.hsvFrame, point);
    if (!taught.found) {
        *shown.messages << describePixel(shown.hsvFrame, point, thresholdTable) << std::endl;
        return;
    }
    const MarkerColor color =
        window == CameraWindow ? nearestMarkerColor(taught.hue) : static_cast<MarkerColor>(window);
    teaches.record({color, point, thresholdTable[color]});
    setThresholds(color, taught.range);
    *shown.messages << describeTeaching(color, point, taught) << std::endl;
}

}  // namespace

void noteFrameOnScreen(const cv::Mat& hsvFrame, std::ostream& messages) {
    shown = {hsvFrame, &messages};
    onDisplayClick(handleClick);
    onUndoKey(undoTeach);
}

void handleClick(DisplayWindow window, cv::Point point, Click click) {
    if (!shown.messages) {
        return;
    }
    if (click == Click::Teach) {
        teachAt(window, point);
    } else {
        *shown.messages << describePixel(shown.hsvFrame, point, thresholdTable) << std::endl;
    }
}

void undoTeach() {
    if (!shown.messages) {
        return;
    }
    if (const std::optional<TeachHistory::Teach> teach = teaches.undo()) {
        setThresholds(teach->color, teach->before);
        *shown.messages << describeUndo(*teach) << std::endl;
    } else {
        *shown.messages << "Nothing to undo: no teach is left since the start." << std::endl;
    }
}
