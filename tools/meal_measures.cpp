/*
 * Scores a meal by running it through the frame step as the program would run a camera. MealSource
 * hands out the meal's frames one per read, with capture times a period apart. teachFirstFrame
 * sets the global threshold table from the first frame. scoreMeal then drives runFrameStep frame
 * by frame, and scoreFrame judges the parsed status text against each frame's truth. scoreMeal
 * writes global state (markerEverFound, thresholdTable) and restores the defaults at its end, so
 * meals are scored one after another.
 */
#include "meal_measures.h"

#include <stdlib.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/frame_loop.h"
#include "app/gestures.h"
#include "tuning/threshold_table.h"
#include "vision/teaching.h"

namespace {

// A meal's frames, each captured `periodMs` after the one before.
class MealSource : public FrameSource {
public:
    // Holds `meal` by reference, so the Meal must outlive the source, as it does in scoreMeal,
    // where the source lives in a local context.
    MealSource(const Meal& meal, double periodMs) : meal_(meal), periodMs_(periodMs) {}
    bool read(cv::Mat& frame) override {
        // Once every frame has been handed out, the frame is emptied and false ends the recording.
        if (next_ >= meal_.frames.size()) {
            frame.release();
            return false;
        }
        meal_.frames[next_++].image.copyTo(frame);
        return true;
    }
    std::optional<FrameTime> captureTime() const override {
        // The time moves by periodMs for each frame read so far: at 300 ms, after the third read
        // the argument is -900.
        return start_.before(-periodMs_ * static_cast<double>(next_));
    }

private:
    const Meal& meal_;
    double periodMs_;
    size_t next_ = 0;
    FrameTime start_ = FrameTime::now();
};

// The ranges an operator's Shift+click on each marker of the first frame teaches.
void teachFirstFrame(const Meal& meal) {
    cv::Mat hsv;
    // Needs at least one frame; only the first is taught from.
    convertToHsv(meal.frames.front().image, hsv);
    for (MarkerColor color : {Green, Red, Blue}) {
        const MealMarker& marker = meal.frames.front().markers[color];
        const TaughtRange taught = teachRange(hsv, marker.center);
        // A click the teaching rejects leaves that color on its default range, not on a range left
        // over from an earlier meal.
        thresholdTable[color] = taught.taught ? taught.range : defaultThresholds[color];
    }
}

// How far an offset (y, z, times 100, as the files hold it) is from the truth, in pixels.
double offBy(const nlohmann::json& offset, const MealMarker& green, const MealMarker& target) {
    // The file holds hundredths: y 1250 is 12.5 px, and with green at x 200 and the target at x
    // 190 the truth is 10, so that axis is 2.5 off; the larger of the two axes is returned.
    const double y = offset["y"].get<double>() / 100, z = offset["z"].get<double>() / 100;
    return std::max(std::abs(y - (green.center.x - target.center.x)),
                    std::abs(z - (green.center.y - target.center.y)));
}

// Whether the rule before "trusted" acted on the offset: both markers seen as one blob each, of
// less than a quarter of the frame.
bool oneBlobEach(const nlohmann::json& status, const char* target) {
    const double frame = status["width"].get<double>() * status["height"].get<double>();
    for (const char* name : {target, "green"}) {
        const nlohmann::json& marker = status["markers"][name];
        if (!marker["seen"].get<bool>() || marker["blobs"] != 1 ||
            marker["area"].get<double>() > frame / 4) {
            return false;
        }
    }
    return !status["bowl"].is_null();
}

void scoreFrame(const nlohmann::json& status, const MealFrame& truth, int index, MealScore& score) {
    const struct {
        const char* offset;
        const char* name;
        MarkerColor target;
    } offsets[] = {{"bowl", "blue", Blue}, {"mouth", "red", Red}};
    const MealMarker& green = truth.markers[Green];
    for (const auto& o : offsets) {
        const MealMarker& target = truth.markers[o.target];
        // A partly covered marker, showing between 0.5 and 0.9, is neither in view nor hidden: its
        // offsets are not counted in view, and only a distance over 8 px makes them wrong.
        const bool view = inView(green) && inView(target);
        const bool anyHidden = hidden(green) || hidden(target);
        score.inView += view;
        const nlohmann::json& trusted = status["trusted"][o.offset];
        if (!trusted.is_null()) {
            // A trusted offset counts as given only when both markers are in view, but it is
            // judged wrong whenever it is given.
            score.trusted += view;
            const double off = offBy(trusted, green, target);
            if (anyHidden || off > 8) {
                ++score.trustedWrong;
                std::ostringstream words;
                words << "frame " << index << ": " << o.offset << " trusted "
                      << (anyHidden ? "with a marker hidden" : "off by ") << (anyHidden ? 0 : off);
                score.wrongs.push_back(words.str());
            }
        }
        if (oneBlobEach(status, o.name)) {
            score.oneBlob += view;
            // Under this rule the top-level offset of the status is judged, not the trusted one.
            score.oneBlobWrong += anyHidden || offBy(status[o.offset], green, target) > 8;
        }
    }
}

}  // namespace

MealScore& operator+=(MealScore& total, const MealScore& meal) {
    total.inView += meal.inView;
    total.trusted += meal.trusted;
    total.trustedWrong += meal.trustedWrong;
    total.oneBlob += meal.oneBlob;
    total.oneBlobWrong += meal.oneBlobWrong;
    total.wrongs.insert(total.wrongs.end(), meal.wrongs.begin(), meal.wrongs.end());
    return total;
}

MealScore scoreMeal(const Meal& meal, double periodMs) {
    // Each meal starts with this global cleared, just as its ranges are taught afresh.
    markerEverFound = 0;
    teachFirstFrame(meal);
    std::string pattern = (std::filesystem::temp_directory_path() / "tracker-meal-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence the writable string; this directory is removed
    // once the meal is done.
    const std::filesystem::path directory = ::mkdtemp(pattern.data());
    std::ostringstream discarded;
    FrameOutputs outputs;
    outputs.report = &discarded;
    outputs.messages = &discarded;
    outputs.commandFile.path = (directory / "wheelchair_commands.txt").string();
    outputs.statusFile.path = (directory / "wheelchair_status.json").string();
    outputs.display = false;
    FrameContext context;
    context.source = std::make_unique<MealSource>(meal, periodMs);
    MealScore score;
    for (size_t i = 0; i < meal.frames.size(); ++i) {
        // The click is applied before the frame step of its frame, as it would be if made during
        // that frame.
        if (meal.teachClick && meal.teachClick->frame == static_cast<int>(i)) {
            pointOutMarker(meal.teachClick->color, meal.teachClick->point);
        }
        runFrameStep(context, outputs);
        scoreFrame(nlohmann::json::parse(context.statusText), meal.frames[i], static_cast<int>(i),
                   score);
    }
    std::filesystem::remove_all(directory);
    // Restores the defaults that teachFirstFrame replaced, so the next meal starts from them.
    std::copy(std::begin(defaultThresholds), std::end(defaultThresholds), thresholdTable);
    return score;
}
