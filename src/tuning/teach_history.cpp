/*
 * Keeps a marker color's teaches, adds and removes as a stack, newest last. undo pops the newest
 * entry, and lastPointOf searches back from it. describeUndo and noteOfUndo turn a popped entry
 * into text; the long form names the point and the range the color is back to.
 */
#include "tuning/teach_history.h"

namespace {

// "the teach of red", "the add to red", "the remove from red".
std::string gestureOf(const TeachHistory::Teach& teach) {
    const std::string color = markerColorName(teach.color);
    switch (teach.kind) {
        case GestureKind::Add:
            return "the add to " + color;
        case GestureKind::Remove:
            return "the remove from " + color;
        case GestureKind::Teach:
            break;
    }
    // A Teach, and any kind the cases above do not name, ends here.
    return "the teach of " + color;
}

}  // namespace

std::optional<TeachHistory::Teach> TeachHistory::undo() {
    if (teaches_.empty()) {
        return std::nullopt;
    }
    const Teach newest = teaches_.back();
    teaches_.pop_back();
    return newest;
}

std::optional<cv::Point> TeachHistory::lastPointOf(MarkerColor color) const {
    // Searches newest first, so the most recent teach or add of the color wins; removes are passed
    // over.
    for (auto teach = teaches_.rbegin(); teach != teaches_.rend(); ++teach) {
        if (teach->color == color && teach->kind != GestureKind::Remove) {
            return teach->point;
        }
    }
    return std::nullopt;
}

std::string describeUndo(const TeachHistory::Teach& teach) {
    const std::string at =
        "(" + std::to_string(teach.point.x) + "," + std::to_string(teach.point.y) + ")";
    return "undid " + gestureOf(teach) + (teach.kind == GestureKind::Teach ? " from " : " at ") +
           at + ": " + markerColorName(teach.color) + " is back to " + describeRange(teach.before);
}

std::string noteOfUndo(const TeachHistory::Teach& teach) {
    return "undid " + gestureOf(teach);
}
