#pragma once
// A camera whose picture stands still byte for byte: one that hangs and goes on delivering the
// same picture, or a virtual camera whose producer died, each frame with a fresh time. A live
// sensor's noise changes some byte of every frame, so a picture that repeats exactly for a
// second is no live one.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

class StillPictureWatch {
public:
    // How long a picture must repeat exactly to count as frozen.
    static constexpr double frozenAfterMs = 1000;

    // Notes a frame read at `atMs` (ms on any steady clock); returns whether its picture has
    // now repeated byte for byte, size and all, for frozenAfterMs or more. Frames are told
    // apart by a 64-bit hash of their bytes.
    bool frozen(const cv::Mat& frame, double atMs);
    // Forgets the frames seen: after an outage, the next one starts afresh.
    void reset();

private:
    std::optional<std::uint64_t> lastHash_;
    double sameSinceMs_ = -1;  // when the picture now repeated was first read
};
