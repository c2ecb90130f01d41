#pragma once
// Measures of identification on meals (meal_scene.h), shared by its tests and its measuring
// tool: each meal run through the frame step, its ranges taught as an operator's Shift+click on
// each marker in its first frame teaches them, and each frame's status file read as a consumer
// reads it, against where the markers truly are.

#include <string>
#include <vector>

#include "meal_scene.h"

// What a consumer could act on through a meal, offset by offset (the bowl's and the mouth's in
// each frame), under two rules: the status file's "trusted" offsets, and the rule before them
// (both markers seen, each as one blob, neither covering a quarter of the frame: the command
// file's offsets then).
struct MealScore {
    int inView = 0;        // offsets whose two markers were in view
    int trusted = 0;       // of those, given as trusted
    int trustedWrong = 0;  // trusted offsets given with a marker hidden, or more than 8 px off
    int oneBlob = 0;       // of the offsets in view, acted on under the rule before
    int oneBlobWrong = 0;  // acted on under the rule before, with a marker hidden or 8 px off
    std::vector<std::string> wrongs;  // each wrong trusted offset, in words
};
MealScore& operator+=(MealScore& total, const MealScore& meal);

// Runs `meal` through the frame step, its frames `periodMs` apart, and counts.
MealScore scoreMeal(const Meal& meal, double periodMs = 300);
