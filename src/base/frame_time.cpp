/*
 * Reads the steady and system clocks together to stamp a FrameTime.
 */
#include "base/frame_time.h"

#include <chrono>

FrameTime FrameTime::now() {
    const auto toMs = [](auto sinceEpoch) {
        return std::chrono::duration<double, std::milli>(sinceEpoch).count();
    };
    // Milliseconds over 1000 give Unix seconds.
    return {toMs(std::chrono::steady_clock::now().time_since_epoch()),
            toMs(std::chrono::system_clock::now().time_since_epoch()) / 1000};
}
