#pragma once
// The window toolkit's own messages.

// Keeps the toolkit's debug messages, warnings and complaints off standard error (on a machine
// without a desktop session it warns at every start that no runtime directory is set): standard
// error carries the program's own words. A fatal error is still told, in one line, before the
// toolkit ends the program. Call before the first window is made.
void keepToolkitQuiet();
