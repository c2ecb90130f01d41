#pragma once
// Words over the camera image: drawn by the toolkit over the window, so the image itself (and
// what it holds of the frame step's drawing) is left exactly as it is.

#include <string>

// Shows the words of a gesture (a teach, an undo, a lock) over the camera image for a few
// seconds, from now: at once, within the GUI wait the gesture came in.
void showNote(const std::string& text);

// Shows each marker's state under any note, until the next frame's replaces it. Shows nothing
// before the camera window is made.
void showMarkerStates(const std::string& text);
