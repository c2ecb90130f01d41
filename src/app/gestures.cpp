#include "app/gestures.h"

#include <optional>
#include <ostream>
#include <vector>

#include "gui/camera_notes.h"
#include "gui/panels.h"
#include "gui/shortcuts.h"
#include "tuning/ranges_content.h"
#include "tuning/teach_history.h"
#include "tuning/threshold_table.h"
#include "vision/gesture_words.h"
#include "vision/pixel_readout.h"
#include "vision/teaching.h"

namespace {

FrameSource* source = nullptr;
std::ostream* messages = nullptr;
cv::Mat shownHsv;

// The teaches, adds and removes of this run, for Ctrl+Z.
TeachHistory teaches;

// The frames this run's teach and adds of each color were made on, and the samples they go
// with: an add keeps out what each of them showed as well. Where the samples changed otherwise
// (the ranges file was read again), the frames are not theirs and are left unused.
struct SeenIn {
    std::vector<MarkerView> views;
    std::vector<HsvRange> samples;
};
SeenIn seenIn[markerColorCount];
// What seenIn held before each gesture still in `teaches`, for Ctrl+Z.
std::vector<SeenIn> seenInBefore;

// The frames `color`'s samples were taken on, where they are known.
std::vector<MarkerView> viewsOf(MarkerColor color) {
    const SeenIn& seen = seenIn[color];
    return seen.samples == markerSamples[color] ? seen.views : std::vector<MarkerView>{};
}

// Keeps the frame on screen as one `color`'s samples were taken on, after a teach (anew) or an
// add; the oldest but the teach's makes room as the samples do.
void keepView(MarkerColor color, GestureKind kind, const cv::Mat& region) {
    SeenIn& seen = seenIn[color];
    std::vector<MarkerView> views =
        kind == GestureKind::Teach ? std::vector<MarkerView>{} : viewsOf(color);
    if (views.size() >= mostSamples) {
        views.erase(views.begin() + 1);
    }
    views.push_back({shownHsv.clone(), region});
    seen = {views, {}};
}

// Where the newest teach or add of each color was clicked, until the frame step takes it.
std::optional<cv::Point> teachPoints[markerColorCount];

// A gesture's line on the messages stream, and its words over the camera image.
void tell(const std::string& line, const std::string& note) {
    *messages << line << std::endl;
    showNote(note);
}

// What each kind of gesture is called in its line.
const char* verbOf(GestureKind kind) {
    switch (kind) {
        case GestureKind::Add:
            return "added";
        case GestureKind::Remove:
            return "removed";
        case GestureKind::Teach:
            break;
    }
    return "taught";
}

// The color a gesture acts on: a mask window's own; on the camera image, the marker's nearest
// for a teach or an add, and for a remove the color whose mask holds the place (none where no
// mask does).
std::optional<MarkerColor> colorFor(DisplayWindow window, GestureKind kind, cv::Point point,
                                    const TaughtRange& taught) {
    if (window != CameraWindow) {
        return static_cast<MarkerColor>(window);
    }
    switch (kind) {
        case GestureKind::Teach:
            return nearestMarkerColor(taught.hue);
        case GestureKind::Add:
            return colorToAddTo(shownHsv, point);
        case GestureKind::Remove:
            break;
    }
    return colorToRemoveFrom(shownHsv, point, thresholdTable);
}

// Runs the gesture on `color`'s range.
TaughtRange runGesture(GestureKind kind, MarkerColor color, cv::Point point) {
    switch (kind) {
        case GestureKind::Add:
            return addToRange(shownHsv, point, thresholdTable[color], markerSamples[color],
                              viewsOf(color));
        case GestureKind::Remove:
            return removeFromRange(shownHsv, point, thresholdTable[color], markerSamples[color],
                                   teaches.lastPointOf(color));
        case GestureKind::Teach:
            break;
    }
    return teachRange(shownHsv, point);
}

// Makes what the gesture found `color`'s range and samples, recorded for Ctrl+Z; the sliders
// follow.
void keepGesture(GestureKind kind, MarkerColor color, cv::Point point, const TaughtRange& made) {
    teaches.record({kind, color, point, thresholdTable[color], markerSamples[color]});
    seenInBefore.push_back(seenIn[color]);
    // A teach or an add takes a sample, on the frame on screen, at the marker the operator
    // pointed out; a remove leaves them.
    if (kind != GestureKind::Remove) {
        keepView(color, kind, made.markerRegion);
        if (kind == GestureKind::Teach) {
            markerSamples[color] = {*made.sample};
        } else {
            addSample(color, *made.sample);
        }
        seenIn[color].samples = markerSamples[color];
        pointOutMarker(color, point);
    }
    setThresholds(color, made.range);
}

void gestureAt(DisplayWindow window, cv::Point point, GestureKind kind) {
    const std::string verb = verbOf(kind);
    // A teach finds the marker's hue first: on the camera image, it tells the color.
    const TaughtRange taught =
        kind == GestureKind::Teach ? teachRange(shownHsv, point) : TaughtRange{};
    if (kind == GestureKind::Teach && !taught.found) {
        *messages << describePixel(shownHsv, point, thresholdTable) << std::endl;
        return;
    }
    const std::optional<MarkerColor> color = colorFor(window, kind, point, taught);
    if (!color) {
        TaughtRange none;
        none.found = true;
        none.why = "no color's mask holds that place";
        tell(describeGesture(verb, Red, point, none), noteOfGesture(verb, Red, none));
        return;
    }
    const TaughtRange made = kind == GestureKind::Teach ? taught : runGesture(kind, *color, point);
    if (!made.found) {
        *messages << describePixel(shownHsv, point, thresholdTable) << std::endl;
        return;
    }
    if (made.taught) {
        keepGesture(kind, *color, point, made);
    }
    tell(describeGesture(verb, *color, point, made), noteOfGesture(verb, *color, made));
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
    if (!cv::Rect(0, 0, shownHsv.cols, shownHsv.rows).contains(point)) {
        // The windows show an outage, or the click fell beside the frame.
        tell("No frame from the camera is on screen there; the click reads and teaches nothing.",
             "no frame on screen");
        return;
    }
    switch (click) {
        case Click::Teach:
            return gestureAt(window, point, GestureKind::Teach);
        case Click::Add:
            return gestureAt(window, point, GestureKind::Add);
        case Click::Remove:
            return gestureAt(window, point, GestureKind::Remove);
        case Click::Read:
            break;
    }
    *messages << describePixel(shownHsv, point, thresholdTable) << std::endl;
}

void undoTeach() {
    if (!messages) {
        return;
    }
    if (const std::optional<TeachHistory::Teach> teach = teaches.undo()) {
        markerSamples[teach->color] = teach->samplesBefore;
        seenIn[teach->color] = seenInBefore.back();
        seenInBefore.pop_back();
        setThresholds(teach->color, teach->before);
        tell(describeUndo(*teach), noteOfUndo(*teach));
    } else {
        tell("Nothing to undo: no teach, add or remove is left since the start.",
             "nothing to undo");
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
    // The values held stay on the camera window, in the camera's own names, while the lock lasts.
    tell(line, colorLock   ? "colors locked"
               : wasLocked ? "colors released: automatics on"
                           : "colors not locked");
}

void pointOutMarker(MarkerColor color, cv::Point point) {
    teachPoints[color] = point;
}

std::optional<cv::Point> takeTeachPoint(MarkerColor color) {
    std::optional<cv::Point> point;
    point.swap(teachPoints[color]);
    return point;
}
