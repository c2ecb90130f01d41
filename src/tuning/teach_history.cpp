#include "tuning/teach_history.h"

std::optional<TeachHistory::Teach> TeachHistory::undo() {
    if (teaches_.empty()) {
        return std::nullopt;
    }
    const Teach newest = teaches_.back();
    teaches_.pop_back();
    return newest;
}

std::string describeUndo(const TeachHistory::Teach& teach) {
    const std::string color = markerColorName(teach.color);
    return "undid the teach of " + color + " from (" + std::to_string(teach.point.x) + "," +
           std::to_string(teach.point.y) + "): " + color + " is back to " +
           describeRange(teach.before);
}
