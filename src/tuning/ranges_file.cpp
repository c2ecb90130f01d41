#include "tuning/ranges_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

std::optional<std::string> parseRanges(const std::string& text,
                                       HsvRange (&table)[markerColorCount]) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    HsvRange read[markerColorCount];
    for (MarkerColor color : {Green, Red, Blue}) {
        const std::string where = "line " + std::to_string(color + 1) + ": ";
        const std::string name = std::string(markerColorName(color)) + ":";
        if (static_cast<size_t>(color) >= lines.size()) {
            return where + "missing; expected \"" + name + " H_MIN ...\"";
        }
        std::istringstream words(lines[color]);
        std::string word;
        if (!(words >> word) || word != name) {
            return where + "expected it to start with \"" + name + "\"";
        }
        for (int i = 0; i < 6; ++i) {
            if (!(words >> word) || word != sliderLabels[i]) {
                return where + sliderLabels[i] + " is missing";
            }
            std::string number;
            if (!(words >> number) || number.size() > 3 ||
                number.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(number) > largestBound) {
                return where + sliderLabels[i] + " needs a whole number from 0 to " +
                       std::to_string(largestBound) +
                       (number.empty() ? std::string() : ", not \"" + number + "\"");
            }
            thresholdEntry(read[color], i) = std::stoi(number);
        }
        if (words >> word) {
            return where + "unexpected \"" + word + "\" after V_MAX";
        }
    }
    for (size_t i = markerColorCount; i < lines.size(); ++i) {
        if (lines[i].find_first_not_of(" \t") != std::string::npos) {
            return "line " + std::to_string(i + 1) + ": unexpected text after the three lines";
        }
    }
    std::copy(std::begin(read), std::end(read), table);
    return std::nullopt;
}

std::optional<std::string> loadRangesFile(RangesFile& file) {
    // Without waiting: a FIFO or a device at the path is refused, not read.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            file.holds = formatThresholdTable();  // made at the first change
            return std::nullopt;
        }
        return "the ranges file " + file.path + " cannot be read: " + std::strerror(errno);
    }
    std::string text;
    struct stat status {};
    bool readable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[4096];
    ssize_t got = 0;
    while (readable && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!readable || got < 0) {
        return "the ranges file " + file.path +
               " cannot be read: " + (got < 0 ? std::strerror(errno) : "it is not a regular file");
    }
    if (const std::optional<std::string> wrong = parseRanges(text, thresholdTable)) {
        return "the ranges file " + file.path + " is damaged: " + *wrong;
    }
    file.holds = formatThresholdTable();
    return std::nullopt;
}

void saveRangesFile(RangesFile& file, std::ostream& messages) {
    const std::string table = formatThresholdTable();
    if (table == file.holds) {
        return;
    }
    if (publishFile(file, table, messages)) {
        file.holds = table;
    }
}

bool openRangesFile(std::optional<RangesFile>& file, const std::string& path,
                    const std::string& program, std::ostream& messages) {
    file.emplace(path);
    if (const std::optional<std::string> wrong = loadRangesFile(*file)) {
        messages << program << ": " << *wrong
                 << ". Nothing was started; the file is left as it was." << std::endl;
        file.reset();
        return false;
    }
    return true;
}
