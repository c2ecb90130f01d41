/*
 * Turns the three marker positions into four offsets and writes them as the command file's text,
 * noting the offsets only once the file is published.
 */
#include "outputs/command_file.h"

#include <sstream>

CommandOffsets commandOffsets(const MarkerPosition& green, const MarkerPosition& red,
                              const MarkerPosition& blue) {
    const auto offset = [](int reference, int target) {
        // Widened before subtracting: reference 2000000000 minus target -2000000000, times 100,
        // gives 400000000000 without overflow.
        return (static_cast<long long>(reference) - target) * 100;
    };
    return {offset(green.x, blue.x), offset(green.y, blue.y), offset(green.x, red.x),
            offset(green.y, red.y)};
}

std::string formatCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                              const MarkerPosition& blue) {
    const CommandOffsets offsets = commandOffsets(green, red, blue);
    std::ostringstream content;
    content << "bowl y " << offsets.bowlY << '\n'
            << "bowl z " << offsets.bowlZ << '\n'
            << "mouth y " << offsets.mouthY << '\n'
            << "mouth z " << offsets.mouthZ << '\n';
    return content.str();
}

void writeCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                      const MarkerPosition& blue, CommandFile& file, std::ostream& messages) {
    // Any value other than 1, not only 0, leaves the file untouched.
    if (markerEverFound != 1) {
        return;
    }
    if (publishFile(file, formatCommandFile(green, red, blue), messages)) {
        // Left as it was when publishing fails, so it keeps the values last written.
        file.holds = commandOffsets(green, red, blue);
    }
}
