// Measures the three teaching gestures on field scenes where a day is hardest: markers on and
// against large areas of their own hue, partly covered, in five lights (as taken, 0.7x and
// 1.25x as bright, warmer and cooler). It counts
// - how often one click per marker isolates it (its mask holds the marker alone), in each light,
//   against how often some box of values could;
// - how often the verdict told is wrong;
// - how often a click on gray, white or black teaches anything (it must not);
// - how often a range taught in one light and added in the next two isolates the marker in all
//   five, against the teach alone and against some box;
// - where a range taught in one light takes in something else in another, or once a large area
//   of the marker's own color comes into view, how often at most two Ctrl+clicks there on what
//   else the mask holds isolate the marker;
// - the same where another light brings in a darker look-alike of the marker's color, its hue a
//   few steps apart (some range keeps it out) or the marker's own (none does);
// - the slowest gesture.
//
//   teach_score [SCENES [WIDTH HEIGHT]]     (default: 30 scenes at 640x480)
//
// TEACH_SCORE_VERBOSE=1 prints each case that fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "field_measures.h"
#include "field_scene.h"
#include "vision/detection.h"
#include "vision/gesture_words.h"
#include "vision/teaching.h"

namespace {

const FieldHardship hardest{true, true};

struct RemoveCounts {
    int cases = 0, possible = 0, fixed = 0, keepsTaught = 0;
};

struct Counts {
    int cases = 0, isolated = 0, possible = 0;
    int claimedAlone = 0, wronglyAlone = 0, wronglyNot = 0, wronglyHopeless = 0;
    int grayClicks = 0, grayTaught = 0;
    int lightCases = 0, teachSurvives = 0, addSurvives = 0, lightsPossible = 0;
    int seenCases = 0, seenSurvives = 0, seenPossible = 0;
    RemoveCounts afterOneClick, elsewhere, darkerApart, darkerTwin;
    double slowestMs = 0;
};

bool verbose() {
    return std::getenv("TEACH_SCORE_VERBOSE") != nullptr;
}

cv::Mat hsvOf(const FieldScene& scene) {
    cv::Mat hsv;
    convertToHsv(scene.image, hsv);
    return hsv;
}

// Times a gesture into the slowest so far; with TEACH_SCORE_VERBOSE, names one over 30 ms.
template <typename Gesture>
TaughtRange timed(Counts& counts, const std::string& name, Gesture gesture) {
    const auto start = std::chrono::steady_clock::now();
    TaughtRange result = gesture();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    counts.slowestMs = std::max(counts.slowestMs, ms);
    if (verbose() && ms > 30) {
        std::printf("%s: took %.1f ms\n", name.c_str(), ms);
    }
    return result;
}

// Up to two Ctrl+clicks on what else the mask holds, where a range taught elsewhere takes in
// something else here; the marker must stay in, here and where it was taught.
void scoreRemove(Counts& counts, RemoveCounts& removes, const cv::Mat& taughtHsv,
                 const FieldMarker& taughtMarker, const TaughtRange& taught, const cv::Mat& hsv,
                 const FieldMarker& marker, cv::Point point, const std::string& name) {
    const RemoveOutcome outcome = removeInAnotherFrame(taughtHsv, taughtMarker, taught, hsv, marker,
                                                       point, &counts.slowestMs);
    if (!outcome.needed) {
        return;
    }
    ++removes.cases;
    removes.possible += outcome.possible;
    removes.fixed += outcome.here;
    removes.keepsTaught += outcome.here && outcome.taughtThere;
    if (verbose() && !(outcome.here && outcome.taughtThere)) {
        std::printf("%s%s: removes left %s%s%s\n", name.c_str(),
                    outcome.possible ? "" : " (no box holding the sample can)",
                    describeRange(outcome.range).c_str(), outcome.here ? "" : ", not isolated",
                    outcome.taughtThere ? "" : ", not where taught");
    }
}

void scoreOneClick(Counts& counts, const cv::Mat& hsv, const FieldMarker& marker, cv::Point point,
                   const std::string& name) {
    const TaughtRange taught =
        timed(counts, name + " teach", [&] { return teachRange(hsv, point); });
    const bool alone = taught.taught && aloneWith(hsv, taught.range, marker);
    const bool possible = alone || someBoxIsolates({hsv}, {marker});
    ++counts.cases;
    counts.isolated += alone;
    counts.possible += possible;
    counts.claimedAlone += taught.verdict.isolated;
    counts.wronglyAlone += taught.verdict.isolated && !alone;
    counts.wronglyNot += taught.taught && !taught.verdict.isolated && alone;
    counts.wronglyHopeless += taught.verdict.unavoidable && possible;
    if (verbose() && (!alone || taught.verdict.isolated != alone)) {
        std::printf("%s%s: %s\n", name.c_str(), possible ? "" : " (no box can)",
                    describeTeaching(marker.color, point, taught).c_str());
    }
    scoreRemove(counts, counts.afterOneClick, hsv, marker, taught, hsv, marker, point,
                name + " after one click");
}

// Taught in one light and added in the next two, judged in all five; removes where the teach
// alone takes in something else.
void scoreLights(Counts& counts, int seed, cv::Size size, size_t index) {
    const int first = seed % 5;
    std::vector<cv::Mat> hsvs;
    std::vector<FieldMarker> markers;
    for (const Light& light : fiveLights) {
        const FieldScene scene = drawFieldScene(seed, size, light, hardest);
        hsvs.push_back(hsvOf(scene));
        markers.push_back(scene.markers[index]);
    }
    const cv::Point point = clickOn(markers[0], seed * 3 + markers[0].color);
    const TaughtAndAdded made = teachThenAdd(hsvs, first, point, 2, &counts.slowestMs);
    const TaughtRange& taught = made.taught;
    const HsvRange& range = made.range;
    const bool possible = someBoxIsolates(hsvs, markers);
    const InFramesSeen seen = judgeInFramesSeen(hsvs, markers, first, 2, range);
    counts.seenCases += seen.frames;
    counts.seenPossible += seen.possible ? seen.frames : 0;
    counts.seenSurvives += seen.isolated;
    for (int l = 0; l < 5; ++l) {
        const std::string name = "scene " + std::to_string(seed) + " light " + std::to_string(l) +
                                 " " + markerColorName(markers[l].color);
        scoreRemove(counts, counts.elsewhere, hsvs[first], markers[first], taught, hsvs[l],
                    markers[l], point, name);
        ++counts.lightCases;
        counts.lightsPossible += possible;
        counts.teachSurvives += taught.taught && aloneWith(hsvs[l], taught.range, markers[l]);
        const bool survives = aloneWith(hsvs[l], range, markers[l]);
        counts.addSurvives += survives;
        if (verbose() && !survives) {
            std::printf("%s%s: after adds %s\n", name.c_str(), possible ? "" : " (no box can)",
                        describeRange(range).c_str());
        }
    }
}

// Taught before a sky, a shirt or a wall of the marker's own color came into view, removed once
// it has.
void scoreOwnColorComing(Counts& counts, int seed, cv::Size size) {
    const FieldScene before = drawFieldScene(seed, size, fiveLights[0]);
    const FieldScene after = drawFieldScene(seed, size, fiveLights[0], hardest);
    const cv::Mat beforeHsv = hsvOf(before), afterHsv = hsvOf(after);
    for (size_t index = 0; index < 3; ++index) {
        const FieldMarker& marker = before.markers[index];
        const cv::Point point = clickOn(marker, seed * 3 + marker.color);
        const std::string name = "scene " + std::to_string(seed) + " " +
                                 markerColorName(marker.color) + " once its own color came";
        scoreRemove(counts, counts.elsewhere, beforeHsv, marker, teachRange(beforeHsv, point),
                    afterHsv, after.markers[index], point, name);
    }
}

// Taught as taken beside a darker look-alike of the marker's color, removed in each other light
// where that light brings it in.
void scoreDarkerLookAlikes(Counts& counts, RemoveCounts& removes, int seed, cv::Size size,
                           FieldHardship::DarkerLookAlike kind) {
    FieldHardship hardship;
    hardship.darkerLookAlike = kind;
    std::vector<FieldScene> lit;
    std::vector<cv::Mat> hsvs;
    for (const Light& light : fiveLights) {
        lit.push_back(drawFieldScene(seed, size, light, hardship));
        hsvs.push_back(hsvOf(lit.back()));
    }
    for (size_t index = 0; index < 3; ++index) {
        const FieldMarker& marker = lit[0].markers[index];
        const cv::Point point = clickOn(marker, seed * 3 + marker.color);
        const TaughtRange taught = teachRange(hsvs[0], point);
        for (int l = 1; l < 5; ++l) {
            scoreRemove(counts, removes, hsvs[0], marker, taught, hsvs[l], lit[l].markers[index],
                        point,
                        "scene " + std::to_string(seed) + " light " + std::to_string(l) + " " +
                            markerColorName(marker.color) + " beside a darker look-alike");
        }
    }
}

void scoreScene(Counts& counts, int seed, cv::Size size) {
    for (int l = 0; l < 5; ++l) {
        const FieldScene scene = drawFieldScene(seed, size, fiveLights[l], hardest);
        const cv::Mat hsv = hsvOf(scene);
        for (const FieldMarker& marker : scene.markers) {
            const std::string name = "scene " + std::to_string(seed) + " light " +
                                     std::to_string(l) + " " + markerColorName(marker.color);
            scoreOneClick(counts, hsv, marker, clickOn(marker, seed * 3 + marker.color), name);
        }
        const cv::Point gray = colorlessPoint(hsv, seed * 5 + l);
        if (gray.x >= 0) {
            ++counts.grayClicks;
            const TaughtRange taught = teachRange(hsv, gray);
            counts.grayTaught += taught.taught;
            if (verbose() && taught.taught) {
                std::printf("scene %d light %d gray %s\n", seed, l,
                            describeTeaching(Red, gray, taught).c_str());
            }
        }
    }
    for (size_t index = 0; index < 3; ++index) {
        scoreLights(counts, seed, size, index);
    }
    scoreOwnColorComing(counts, seed, size);
    scoreDarkerLookAlikes(counts, counts.darkerApart, seed, size,
                          FieldHardship::DarkerLookAlike::Apart);
    scoreDarkerLookAlikes(counts, counts.darkerTwin, seed, size,
                          FieldHardship::DarkerLookAlike::Twin);
}

}  // namespace

int main(int argc, char** argv) {
    const int scenes = argc > 1 ? std::atoi(argv[1]) : 30;
    const cv::Size size =
        argc > 3 ? cv::Size(std::atoi(argv[2]), std::atoi(argv[3])) : cv::Size(640, 480);
    Counts counts;
    for (int seed = 0; seed < scenes; ++seed) {
        scoreScene(counts, seed, size);
    }
    std::printf("%d markers in %d scenes at %dx%d, each in five lights: %d marker-lights\n",
                scenes * 3, scenes, size.width, size.height, counts.cases);
    std::printf("isolated by one click: %d (some box isolates %d)\n", counts.isolated,
                counts.possible);
    std::printf(
        "verdicts: %d said isolated, %d of them wrongly; %d said not isolated wrongly; "
        "%d said no range can where one can\n",
        counts.claimedAlone, counts.wronglyAlone, counts.wronglyNot, counts.wronglyHopeless);
    std::printf("clicks on gray, white or black that taught a range: %d of %d\n", counts.grayTaught,
                counts.grayClicks);
    std::printf(
        "taught in one light, isolated in all five (of %d): taught alone %d, after two "
        "adds in other lights %d (some box isolates %d)\n",
        counts.lightCases, counts.teachSurvives, counts.addSurvives, counts.lightsPossible);
    std::printf(
        "the same in the three lights taught and added in (of %d): %d (some box isolates %d)\n",
        counts.seenCases, counts.seenSurvives, counts.seenPossible);
    const auto printRemoves = [](const char* where, const RemoveCounts& removes) {
        std::printf(
            "%s: %d (some box holding the sample taught isolates it there and where taught: %d); "
            "isolated after at most two removes: %d, and still where taught: %d\n",
            where, removes.cases, removes.possible, removes.fixed, removes.keepsTaught);
    };
    printRemoves("one click took in something else", counts.afterOneClick);
    printRemoves(
        "a range taught in one light took in something else in another or once a large area of "
        "its own color came into view",
        counts.elsewhere);
    printRemoves("taught beside a darker look-alike a brighter light brings in, its hue apart",
                 counts.darkerApart);
    printRemoves("the same, its hue and saturation the marker's", counts.darkerTwin);
    std::printf("slowest gesture: %.1f ms\n", counts.slowestMs);
}
