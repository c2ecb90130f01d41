#pragma once
// Text from outside the program (a device's name, a path given on the command line) made safe
// to print on a terminal.

#include <string>

// `text` with every control character (C0, DEL and the C1 controls as UTF-8 encodes them) and
// every backslash shown as \xNN, so a name can neither break a line nor steer the terminal;
// other UTF-8 is kept as it is.
std::string printable(const std::string& text);
