#pragma once
// A moment on the two clocks the program tells time by.

// The steady clock for spans between frames (the wall clock may be set meanwhile), and the wall
// clock for other programs to compare with theirs.
struct FrameTime {
    double steadyMs = 0;     // std::chrono::steady_clock, in ms
    double unixSeconds = 0;  // the system clock, in seconds since 1970
    static FrameTime now();
    // The same moment `ms` milliseconds earlier.
    FrameTime before(double ms) const { return {steadyMs - ms, unixSeconds - ms / 1000}; }
};
