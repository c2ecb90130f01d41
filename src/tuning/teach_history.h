#pragma once
// The teaches of a run, for undoing them one by one.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// The teaches of a run, newest last.
class TeachHistory {
public:
    struct Teach {
        MarkerColor color;
        cv::Point point;
        HsvRange before;  // the color's range as it stood before the teach
    };
    void record(const Teach& teach) { teaches_.push_back(teach); }
    // The newest teach not yet undone, now taken off the history; nothing when none is left.
    std::optional<Teach> undo();

private:
    std::vector<Teach> teaches_;
};

// The line that tells an undone teach, e.g. "undid the teach of red from (288,213): red is back
// to H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256".
std::string describeUndo(const TeachHistory::Teach& teach);
