#pragma once
// The gestures of a run that changed a color's range (teaches, adds and removes), for undoing
// them one by one.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// What a gesture did to a color's range.
enum class GestureKind { Teach, Add, Remove };

// The gestures of a run, newest last.
class TeachHistory {
public:
    struct Teach {
        GestureKind kind;
        MarkerColor color;
        cv::Point point;
        HsvRange before;                      // the color's range as it stood before the gesture
        std::vector<HsvRange> samplesBefore;  // and its samples
    };
    void record(const Teach& teach) { teaches_.push_back(teach); }
    // The newest gesture not yet undone, now taken off the history; nothing when none is left.
    std::optional<Teach> undo();
    // The point of the newest teach or add of `color` still in the history, where one is.
    std::optional<cv::Point> lastPointOf(MarkerColor color) const;

private:
    std::vector<Teach> teaches_;
};

// The line that tells an undone gesture, e.g. "undid the teach of red from (288,213): red is back
// to H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256"; "the add to red at", "the
// remove from red at" for the others.
std::string describeUndo(const TeachHistory::Teach& teach);

// A few words of it for the camera window: "undid the teach of red".
std::string noteOfUndo(const TeachHistory::Teach& teach);
