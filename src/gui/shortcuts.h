#pragma once
// Keys pressed with Ctrl in the program's windows. OpenCV's Qt windows keep these away from its
// key wait, so they are read from the toolkit's own key events.

#include <functional>

// Calls `action` on the GUI thread, inside the GUI wait, each time Ctrl+Z is pressed in any of
// the program's windows (held down, once per repeat). Takes effect at the first call made while
// the toolkit is running (after the first window is made); every other call does nothing, so it
// may be called at every frame.
void onUndoKey(std::function<void()> action);
