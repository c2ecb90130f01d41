#include "vision/marker_identity.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// A blob of this share of the frame or more is a range taking in the background, not a marker.
constexpr double largestMarkerShare = 0.25;
// How much a marker's outline may grow or shrink from its track's between frames: more is a
// look-alike merged into it, or a hand covering part of it, whose center is off the marker's.
constexpr double mostGrowth = 1.35;
constexpr double mostShrink = 0.75;
// How far a marker may move, in frame widths a second, and at most in all.
constexpr double fastestMove = 1.0;
constexpr double farthestMove = 0.3;
// A look-alike not seen for this long is forgotten.
constexpr double lookAlikeForgottenMs = 1500;
// A lone blob off a lost marker's last place takes its track up after this many frames in a row.
constexpr int loneFramesAfterLoss = 2;

double sideOf(double size) {
    return std::sqrt(std::max(size, 1.0));
}

double distance(const cv::Point2d& a, const cv::Point2d& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The near reach: where a blob lies as good as on the place it continues.
double nearReach(double size) {
    return std::max(8.0, 1.5 * sideOf(size));
}

// How far from where it was followed something may be after `elapsedMs`: as far as it moves
// between two frames while it is followed frame after frame; hardly farther than its place once
// it went unseen (hidden, or in doubt), since something of its size seen meanwhile elsewhere
// may as well be another.
double reach(const FollowedBlob& followed, double elapsedMs, cv::Size frame, bool unbroken) {
    const double speed = unbroken ? fastestMove : fastestMove / 10;
    const double farthest = unbroken ? farthestMove : farthestMove / 6;
    const double moved =
        std::min(speed * frame.width * std::max(elapsedMs, 0.0) / 1000, farthest * frame.width);
    return nearReach(followed.size) + moved;
}

bool sizeFits(const Blob& blob, const FollowedBlob& followed) {
    return blob.size >= mostShrink * followed.size && blob.size <= mostGrowth * followed.size;
}

bool plausible(const Blob& blob, cv::Size frame) {
    return blob.size > 0 && blob.box.area() < largestMarkerShare * frame.area();
}

// Whether `blob` continues a look-alike rather than the marker expected at `expected`: it lies
// within the look-alike's reach, nearer the look-alike than the marker's place.
bool continuesALookAlike(const Blob& blob, const MarkerTrack& track, const cv::Point2d& expected,
                         double nowMs, cv::Size frame) {
    for (const FollowedBlob& like : track.lookAlikes) {
        const double fromLike = distance(blob.centroid, like.place);
        if (fromLike <= reach(like, nowMs - like.seenMs, frame, true) &&
            fromLike < distance(blob.centroid, expected)) {
            return true;
        }
    }
    return false;
}

// The one blob that continues `marker` placed at `expected`, within `within`: a blob of its size,
// no look-alike's continuation; of two or more, the nearest only where it lies on the place and
// the next lies well off it. -1 when none, or when in doubt.
int continueTrack(const std::vector<Blob>& blobs, const MarkerTrack& track,
                  const FollowedBlob& marker, const cv::Point2d& expected, double within,
                  double nowMs, cv::Size frame) {
    std::vector<std::pair<double, int>> fits;
    for (size_t i = 0; i < blobs.size(); ++i) {
        const double off = distance(blobs[i].centroid, expected);
        if (plausible(blobs[i], frame) && off <= within && sizeFits(blobs[i], marker) &&
            !continuesALookAlike(blobs[i], track, expected, nowMs, frame)) {
            fits.emplace_back(off, static_cast<int>(i));
        }
    }
    std::sort(fits.begin(), fits.end());
    if (fits.size() == 1) {
        return fits[0].second;
    }
    const double near = nearReach(marker.size);
    if (fits.size() > 1 && fits[0].first <= near && fits[1].first >= 2 * near) {
        return fits[0].second;
    }
    return -1;
}

// The blob a teach click at `point` landed on: the nearest whose box holds the point. -1 where
// none does.
int blobClicked(const std::vector<Blob>& blobs, cv::Point point, cv::Size frame) {
    int clicked = -1;
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (plausible(blobs[i], frame) && blobs[i].box.contains(point) &&
            (clicked < 0 ||
             distance(blobs[i].centroid, point) < distance(blobs[clicked].centroid, point))) {
            clicked = static_cast<int>(i);
        }
    }
    return clicked;
}

FollowedBlob followed(const Blob& blob, double nowMs) {
    return {blob.centroid, blob.size, nowMs};
}

// A marker not followed: its mask's only blob, of a marker's size, in frames in a row at one
// place, takes the track up.
int takeUpLoneBlob(const std::vector<Blob>& blobs, MarkerTrack& track, double nowMs,
                   cv::Size frame) {
    if (blobs.size() != 1 || !plausible(blobs[0], frame)) {
        track.lone.reset();
        track.loneFrames = 0;
        return -1;
    }
    const Blob& blob = blobs[0];
    const bool same = track.lone &&
                      distance(blob.centroid, track.lone->place) <= nearReach(track.lone->size) &&
                      sizeFits(blob, *track.lone);
    track.loneFrames = same ? track.loneFrames + 1 : 1;
    track.lone = followed(blob, nowMs);
    // Lost, the marker may be elsewhere by now; a lone blob off its last place might be a
    // look-alike passing while it is still hidden.
    const bool offLastPlace =
        track.lost && distance(blob.centroid, track.lost->place) > nearReach(track.lost->size);
    return track.loneFrames >= (offLastPlace ? loneFramesAfterLoss : 1) ? 0 : -1;
}

// How many followed markers have a blob of their size on their place moved by `shift`.
int markersOnShift(const MarkerTracks& tracks, const IdentificationInput& input,
                   const cv::Point2d& shift) {
    int on = 0;
    for (MarkerColor color : {Green, Red, Blue}) {
        const std::optional<FollowedBlob>& marker = tracks.colors[color].marker;
        if (!marker) {
            continue;
        }
        const std::vector<Blob>& blobs = *input.blobs[color];
        on += std::any_of(blobs.begin(), blobs.end(),
                          [&](const Blob& blob) {
                              return plausible(blob, input.frame) && sizeFits(blob, *marker) &&
                                     distance(blob.centroid, marker->place + shift) <=
                                         nearReach(marker->size);
                          })
                  ? 1
                  : 0;
    }
    return on;
}

// A knock of the camera: one shift of the whole picture that puts two or more followed markers
// on blobs of their size, more of them than stay on their places. Nothing where the picture
// stands still, or no one shift does.
std::optional<cv::Point2d> knockShift(const MarkerTracks& tracks,
                                      const IdentificationInput& input) {
    std::vector<cv::Point2d> shifts;  // each marker's possible moves to a blob of its size
    for (MarkerColor color : {Green, Red, Blue}) {
        const std::optional<FollowedBlob>& marker = tracks.colors[color].marker;
        for (const Blob& blob : *input.blobs[color]) {
            if (marker && plausible(blob, input.frame) && sizeFits(blob, *marker) &&
                distance(blob.centroid, marker->place) > nearReach(marker->size)) {
                shifts.push_back(blob.centroid - marker->place);
            }
        }
    }
    const int still = markersOnShift(tracks, input, {0, 0});
    std::optional<cv::Point2d> best;
    int bestOn = std::max(1, still);
    bool tied = false;
    for (const cv::Point2d& shift : shifts) {
        const int on = markersOnShift(tracks, input, shift);
        if (on > bestOn) {
            best = shift;
            bestOn = on;
            tied = false;
        } else if (on == bestOn && best && distance(shift, *best) > 12) {
            tied = true;
        }
    }
    return tied ? std::nullopt : best;
}

// The blobs that are not the marker, followed as look-alikes: each continues a look-alike
// within its reach, the nearest pairs first; beside an identified marker a blob may be a new one
// (without one it may be the marker showing again, half covered or moved); those not seen for
// a while are forgotten.
void followLookAlikes(MarkerTrack& track, const std::vector<Blob>& blobs, int chosen, double nowMs,
                      cv::Size frame) {
    if (!track.marker) {
        track.lookAlikes.clear();  // nothing is a look-alike of a marker not followed yet
        return;
    }
    // A blob on the marker's place not taken for it (half covered, or merged with another) may
    // be the marker itself: it is never followed as a look-alike.
    std::vector<bool> others(blobs.size());
    for (size_t i = 0; i < blobs.size(); ++i) {
        others[i] =
            static_cast<int>(i) != chosen && blobs[i].size > 0 &&
            distance(blobs[i].centroid, track.marker->place) > nearReach(track.marker->size);
    }
    std::vector<std::tuple<double, size_t, size_t>> pairs;  // distance, blob, look-alike
    for (size_t i = 0; i < blobs.size(); ++i) {
        for (size_t k = 0; others[i] && k < track.lookAlikes.size(); ++k) {
            const FollowedBlob& like = track.lookAlikes[k];
            const double off = distance(blobs[i].centroid, like.place);
            if (off <= reach(like, nowMs - like.seenMs, frame, true)) {
                pairs.emplace_back(off, i, k);
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> blobTaken(blobs.size()), likeTaken(track.lookAlikes.size());
    std::vector<FollowedBlob> next;
    for (const auto& [off, i, k] : pairs) {
        if (!blobTaken[i] && !likeTaken[k]) {
            blobTaken[i] = likeTaken[k] = true;
            next.push_back(followed(blobs[i], nowMs));
        }
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (others[i] && !blobTaken[i] && chosen >= 0) {
            next.push_back(followed(blobs[i], nowMs));
        }
    }
    for (size_t k = 0; k < track.lookAlikes.size(); ++k) {
        if (!likeTaken[k] && nowMs - track.lookAlikes[k].seenMs < lookAlikeForgottenMs) {
            next.push_back(track.lookAlikes[k]);
        }
    }
    track.lookAlikes = next;
}

}  // namespace

Identification identifyMarkers(const MarkerTracks& tracks, const IdentificationInput& input) {
    Identification result;
    result.tracks = tracks;
    const double now = input.nowMs;
    for (MarkerTrack& track : result.tracks.colors) {
        if (track.marker && now - track.marker->seenMs > lostAfterMs) {
            track.lost = track.marker;
            track.marker.reset();
        }
    }
    // A knock moves every marker at once, and every look-alike with it: each marker is looked
    // for where the shift put it.
    const std::optional<cv::Point2d> shift = knockShift(result.tracks, input);
    for (MarkerTrack& track : result.tracks.colors) {
        for (FollowedBlob& like : track.lookAlikes) {
            like.place += shift.value_or(cv::Point2d());
        }
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        MarkerTrack& track = result.tracks.colors[color];
        const std::vector<Blob>& blobs = *input.blobs[color];
        int& chosen = result.chosen[color];
        if (input.pins[color]) {
            chosen = blobClicked(blobs, *input.pins[color], input.frame);
            if (chosen >= 0) {
                track.lookAlikes.clear();
            }
        } else if (track.marker && shift) {
            chosen = continueTrack(blobs, track, *track.marker, track.marker->place + *shift,
                                   nearReach(track.marker->size), now, input.frame);
        } else if (track.marker) {
            const double elapsed = now - track.marker->seenMs;
            chosen =
                continueTrack(blobs, track, *track.marker, track.marker->place,
                              reach(*track.marker, elapsed, input.frame, track.identifiedLastFrame),
                              now, input.frame);
        }
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        MarkerTrack& track = result.tracks.colors[color];
        const std::vector<Blob>& blobs = *input.blobs[color];
        int& chosen = result.chosen[color];
        if (!track.marker && chosen < 0) {
            chosen = takeUpLoneBlob(blobs, track, now, input.frame);
        }
        if (chosen >= 0) {
            // The size follows the marker's slowly: a step is either a look-alike or a cover.
            const double size = track.marker ? 0.7 * track.marker->size + 0.3 * blobs[chosen].size
                                             : blobs[chosen].size;
            track.marker = FollowedBlob{blobs[chosen].centroid, size, now};
            track.lone.reset();
            track.loneFrames = 0;
            track.lost.reset();
        } else if (shift && track.marker) {
            track.marker->place += *shift;  // hidden, but moved with the picture
        }
        track.identifiedLastFrame = chosen >= 0;
        followLookAlikes(track, blobs, chosen, now, input.frame);
    }
    return result;
}
