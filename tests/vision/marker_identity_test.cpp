// Which blob is the marker, on plain blob lists, frame after frame: never a wrong identification,
// and when in doubt none; each case a short run of frames with what each should identify.
#include <gtest/gtest.h>

#include <vector>

#include "vision/marker_identity.h"

namespace {

const cv::Size frameSize(640, 480);

// A square blob of side `side` centred at (x, y), as the localization outlines one.
Blob blob(double x, double y, double side) {
    Blob b;
    b.centroid = {x, y};
    b.center = {static_cast<int>(x), static_cast<int>(y)};
    b.size = side * side;
    b.box = cv::Rect(static_cast<int>(x - side / 2), static_cast<int>(y - side / 2),
                     static_cast<int>(side), static_cast<int>(side));
    b.onOutline = b.box.tl();
    return b;
}

// One frame: each color's blobs, a teach click if any, and the blob each color should identify
// (its index, -1 for none).
struct Frame {
    std::vector<Blob> blobs[markerColorCount];
    int expected[markerColorCount];
    std::optional<cv::Point> pins[markerColorCount] = {};
};

// A frame of red's blobs alone.
Frame red(std::vector<Blob> blobs, int expected, std::optional<cv::Point> pin = std::nullopt) {
    Frame frame{{{}, std::move(blobs), {}}, {-1, expected, -1}};
    frame.pins[Red] = pin;
    return frame;
}

// A frame of the three markers' blobs.
Frame all(std::vector<Blob> green, std::vector<Blob> red, std::vector<Blob> blue, int g, int r,
          int b) {
    return {{std::move(green), std::move(red), std::move(blue)}, {g, r, b}};
}

const Blob mouth = blob(300, 200, 30);

// The marker taken up at the start: its lone blob.
std::vector<Frame> takenUp(const Blob& marker = mouth) {
    return {red({marker}, 0)};
}

std::vector<Frame> then(std::vector<Frame> first, const std::vector<Frame>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::vector<Frame> repeated(const Frame& frame, int times) {
    return std::vector<Frame>(times, frame);
}

// `frame` through the identification, 300 ms after the one before (`now` moves on): the index
// each color chose, the tracks moved on.
std::vector<int> identifyFrame(MarkerTracks& tracks, double& now, const Frame& frame) {
    IdentificationInput input;
    input.nowMs = now += 300;
    input.frame = frameSize;
    for (MarkerColor color : {Green, Red, Blue}) {
        input.blobs[color] = &frame.blobs[color];
        input.pins[color] = frame.pins[color];
    }
    const Identification identified = identifyMarkers(tracks, input);
    tracks = identified.tracks;
    return std::vector<int>(std::begin(identified.chosen), std::end(identified.chosen));
}

TEST(MarkerIdentity, NeverAWrongIdentificationAndWhenInDoubtNone) {
    const Blob sameSizeFar = blob(560, 420, 30);
    const Blob nearby = blob(300 + 20, 200 + 5, 30);
    const struct {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"a lone blob is taken up at the start, and followed as it moves",
         then(takenUp(), {red({blob(310, 204, 30)}, 0), red({blob(330, 210, 31)}, 0)})},
        {"lost, a lone blob off its last place is taken up once it stays two frames",
         then(takenUp(), then(repeated(red({}, -1), 17),
                              {red({blob(500, 100, 30)}, -1), red({blob(500, 100, 30)}, 0)}))},
        {"lost, a lone blob on its last place is taken up at once",
         then(takenUp(), then(repeated(red({}, -1), 17), {red({mouth}, 0)}))},
        {"two blobs from the start: none, until a teach click picks one",
         {red({mouth, sameSizeFar}, -1), red({mouth, sameSizeFar}, -1),
          red({mouth, sameSizeFar}, 1, cv::Point(560, 420)), red({mouth, sameSizeFar}, 1),
          red({sameSizeFar}, 0)}},
        {"a small look-alike travels toward the marker and onto it",
         then(takenUp(), {red({mouth, blob(500, 200, 12)}, 0), red({blob(420, 200, 12), mouth}, 1),
                          red({mouth, blob(340, 200, 12)}, 0),
                          // Merged into one blob: barely larger, its center barely off.
                          red({blob(303, 200, 32)}, 0), red({mouth, blob(260, 200, 12)}, 0)})},
        {"a look-alike of the marker's size comes onto the marker's place: in doubt, none",
         then(takenUp(), {red({mouth, blob(420, 200, 30)}, 0), red({mouth, nearby}, -1),
                          red({mouth, blob(420, 200, 30)}, 0)})},
        {"a look-alike of the marker's size far away while the marker is covered",
         then(takenUp(),
              then(then({red({mouth, sameSizeFar}, 0)}, repeated(red({sameSizeFar}, -1), 6)),
                   {red({sameSizeFar, mouth}, 1)}))},
        {"a hand covers the marker, and a look-alike of its size shows beside the hand",
         then(takenUp(),
              then({red({blob(305, 200, 21)}, -1)},
                   then(repeated(red({blob(180, 200, 30)}, -1), 6), {red({mouth}, 0)})))},
        {"a larger look-alike comes into view beside the marker",
         then(takenUp(),
              {red({blob(150, 300, 90), mouth}, 1), red({mouth, blob(160, 300, 90)}, 0)})},
        {"the mouth's marker jumps as the head turns quickly",
         then(takenUp(), {red({blob(450, 220, 30)}, 0), red({blob(455, 220, 30)}, 0)})},
        {"half covered by a spoon, its center off: none; uncovered, followed again",
         then(takenUp(), {red({blob(305, 200, 21)}, -1), red({mouth}, 0)})},
        {"a blob that covers a quarter of the frame is no marker, alone or not",
         repeated(red({blob(320, 240, 400)}, -1), 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerTracks tracks;
        double now = 1000;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const Frame& frame = c.frames[i];
            const std::vector<int> chosen = identifyFrame(tracks, now, frame);
            for (MarkerColor color : {Green, Red, Blue}) {
                EXPECT_EQ(chosen[color], frame.expected[color]) << markerColorName(color);
            }
        }
    }
}

// A knock of the camera shifts the whole picture for a frame, so far that a look-alike lands on
// the mouth's last place: the three markers are found where the shift put them, and back
// again the frame after.
TEST(MarkerIdentity, AKnockOnTheCameraMovesEveryMarkerAtOnce) {
    const cv::Point2d knock(-80, 30);
    const auto at = [](const Blob& b, cv::Point2d shift) {
        return blob(b.centroid.x + shift.x, b.centroid.y + shift.y, std::sqrt(b.size));
    };
    const Blob green = blob(100, 400, 26), blue = blob(520, 380, 34);
    const Blob lookAlike = blob(380, 170, 30);  // lands on the mouth's place when knocked
    const std::vector<Frame> frames = {
        all({green}, {mouth, lookAlike}, {blue}, -1, -1, -1),
        all({green}, {mouth, lookAlike}, {blue}, 0, -1, 0),
        all({green}, {mouth, lookAlike}, {blue}, 0, -1, 0),
    };
    MarkerTracks tracks;
    double now = 1000;
    const auto step = [&](const Frame& frame) { return identifyFrame(tracks, now, frame); };
    step(frames[0]);
    Frame pinned = frames[1];
    pinned.pins[Red] = cv::Point(300, 200);
    EXPECT_EQ(step(pinned), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(step(frames[2]), (std::vector<int>{0, 0, 0}));
    // Knocked: the look-alike now lies where the mouth was.
    EXPECT_EQ(step(all({at(green, knock)}, {at(lookAlike, knock), at(mouth, knock)},
                       {at(blue, knock)}, 0, 1, 0)),
              (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(step(all({green}, {mouth, lookAlike}, {blue}, 0, 0, 0)), (std::vector<int>{0, 0, 0}));
    // The mouth alone moving as far, and the look-alike onto its place, is no knock: either
    // could be the mouth, so neither is.
    EXPECT_EQ(step(all({green}, {at(mouth, knock), at(lookAlike, knock)}, {blue}, 0, 0, 0)),
              (std::vector<int>{0, -1, 0}));
}

}  // namespace
