/*
 * Turns the three marker positions into the command file's text and hands it to publishFile, only
 * once markerEverFound is 1.
 */
#include "command_file.h"

#include <sstream>

std::string formatCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                              const MarkerPosition& blue) {
    // In 64 bits: a difference of two 32-bit coordinates times 100 need not fit in 32.
    const auto offset = [](int reference, int target) {
        return (static_cast<long long>(reference) - target) * 100;
    };
    std::ostringstream content;
    // For example, green x 10 and blue x 4 give "bowl y 600", as (10 - 4) * 100.
    content << "bowl y " << offset(green.x, blue.x) << '\n'
            << "bowl z " << offset(green.y, blue.y) << '\n'
            << "mouth y " << offset(green.x, red.x) << '\n'
            << "mouth z " << offset(green.y, red.y) << '\n';
    return content.str();
}

void writeCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                      const MarkerPosition& blue, CommandFile& file, std::ostream& messages) {
    // Before then nothing is written, so any earlier file stays as it was.
    if (markerEverFound != 1) {
        return;
    }
    publishFile(file, formatCommandFile(green, red, blue), messages);
}
