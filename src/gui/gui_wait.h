#pragma once
// The wait between frames, in which the windows are drawn and the operator's clicks, keys and
// slider moves are handled.

#include <chrono>

// Handles the GUI's events for `duration`, or until the descriptor `wakeFd` becomes readable
// (a stop signal's pipe), sleeping between events; returns at once when it is readable already.
// Keys do not end the wait, so keys held down or pressed fast do not change the pace. A
// duration of 0 handles the events already waiting, and returns.
void waitForGui(std::chrono::milliseconds duration, int wakeFd);
