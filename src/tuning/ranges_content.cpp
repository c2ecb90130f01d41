#include "tuning/ranges_content.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// Text quoted from the file in a message: cut short, and every byte that is not plain printable
// ASCII shown as \xNN, so a damaged file can neither flood nor steer the terminal.
std::string quoted(const std::string& text) {
    constexpr std::string::size_type longest = 24;
    std::string shown = "\"";
    for (std::string::size_type i = 0; i < text.size() && i < longest; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown + (text.size() > longest ? "...\"" : "\"");
}

// The lines of `text`, without their line ends (and without a byte-order mark before the first).
std::vector<std::string> linesOf(const std::string& text) {
    static const std::string byteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(text.compare(0, 3, byteOrderMark) == 0 ? text.substr(3) : text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool isWholeNumber(const std::string& word, std::string::size_type digits) {
    return !word.empty() && word.size() <= digits &&
           word.find_first_not_of("0123456789") == std::string::npos;
}

// Where a bound on a line may lie: up to `end`, and why, for the message when it does not.
struct BoundLimit {
    int end;
    std::string what;  // ", the end of red's hue track"; empty where the scale itself ends
};

// The bound after `label` on a line; what is wrong otherwise.
std::optional<std::string> readBound(std::istringstream& words, int slider, const BoundLimit& limit,
                                     int& bound) {
    std::string word;
    if (!(words >> word) || word != sliderLabels[slider]) {
        return std::string(sliderLabels[slider]) + " is missing";
    }
    std::string number;
    words >> number;
    if (!isWholeNumber(number, 3) || std::stoi(number) > limit.end) {
        return std::string(sliderLabels[slider]) + " needs a whole number from 0 to " +
               std::to_string(limit.end) + limit.what +
               (number.empty() ? std::string() : ", not " + quoted(number));
    }
    bound = std::stoi(number);
    return std::nullopt;
}

// The six bounds that follow a line's first words, each within `limitOf` its slider; what is
// wrong otherwise.
template <typename LimitOf>
std::optional<std::string> readBounds(std::istringstream& words, LimitOf limitOf, HsvRange& range) {
    for (int i = 0; i < 6; ++i) {
        if (std::optional<std::string> wrong =
                readBound(words, i, limitOf(i), thresholdEntry(range, i))) {
            return wrong;
        }
    }
    std::string word;
    if (words >> word) {
        return "unexpected " + quoted(word) + " after V_MAX";
    }
    return std::nullopt;
}

// One color's line; what is wrong otherwise.
std::optional<std::string> readColorLine(const std::string& line, MarkerColor color,
                                         HsvRange& range) {
    const std::string name = std::string(markerColorName(color)) + ":";
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != name) {
        return "expected it to start with \"" + name + "\"";
    }
    const auto limitOf = [color](int slider) {
        return BoundLimit{trackEnd(color, slider), ", the end of " +
                                                       std::string(markerColorName(color)) + "'s " +
                                                       channelName(slider) + " track"};
    };
    return readBounds(words, limitOf, range);
}

// Whether `line` is a sample's: its second word is "sample:".
bool isSampleLine(const std::string& line) {
    std::istringstream words(line);
    std::string name, word;
    return words >> name >> word && word == "sample:";
}

// The most hues a sample's hue range, wrapping past 179, may span: a marker's core spans a
// few; a minimum above the maximum that spans more is a damaged line, not a red.
constexpr int widestSampleHues = 90;

// What makes `sample` no box of a marker's colors: a saturation or value minimum above its
// maximum, or a hue that wraps round most of the circle; nothing where it is one.
std::optional<std::string> whyNoSample(const HsvRange& sample) {
    for (int slider : {2, 4}) {
        const int low = thresholdEntry(sample, slider), high = thresholdEntry(sample, slider + 1);
        if (low > high) {
            return std::string(sliderLabels[slider]) + " " + std::to_string(low) +
                   " lies above its " + sliderLabels[slider + 1] + " " + std::to_string(high);
        }
    }
    const int hues = sample.hMin <= sample.hMax ? sample.hMax - sample.hMin + 1
                                                : hueTop + 1 - sample.hMin + sample.hMax + 1;
    if (sample.hMin > sample.hMax && hues > widestSampleHues) {
        return "hue from H_MIN " + std::to_string(sample.hMin) + " round to H_MAX " +
               std::to_string(sample.hMax) + " spans " + std::to_string(hues) +
               " of 180 hues; a marker's spans far fewer";
    }
    return std::nullopt;
}

// A sample's line, "red sample: H_MIN 0 ... V_MAX 220", added to `content`; what is wrong
// otherwise.
std::optional<std::string> readSampleLine(const std::string& line, RangesContent& content) {
    std::istringstream words(line);
    std::string name, word;
    words >> name >> word;
    std::optional<MarkerColor> color;
    for (MarkerColor c : {Green, Red, Blue}) {
        if (name == markerColorName(c)) {
            color = c;
        }
    }
    if (!color) {
        return "unexpected " + quoted(name) + " (a sample's line starts with green, red or blue)";
    }
    std::vector<HsvRange>& samples = content.samples[*color];
    if (samples.size() == mostSamples) {
        return "more than " + std::to_string(mostSamples) + " samples of " + name;
    }
    const auto limitOf = [](int slider) {
        return BoundLimit{slider < 2 ? hueTop : saturationTop, ""};
    };
    HsvRange sample{};
    if (std::optional<std::string> wrong = readBounds(words, limitOf, sample)) {
        return wrong;
    }
    if (std::optional<std::string> wrong = whyNoSample(sample)) {
        return name + " sample's " + *wrong;
    }
    samples.push_back(sample);
    return std::nullopt;
}

// The lock's line; what is wrong otherwise.
std::optional<std::string> readLockLine(const std::string& line, ColorLock& lock) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "camera:" || !(words >> word) || word != "locked") {
        return std::string("expected \"camera: locked ...\", \"green sample: ...\" or nothing");
    }
    int next = 0;
    while (words >> word) {
        const auto label = std::find(colorLockLabels + next, colorLockLabels + 3, word);
        if (label == colorLockLabels + 3) {
            return "unexpected " + quoted(word) +
                   " (WB_TEMPERATURE, EXPOSURE and GAIN may follow, once each, in that order)";
        }
        std::string number;
        words >> number;
        if (!isWholeNumber(number, 6)) {
            return word + " needs a whole number" +
                   (number.empty() ? std::string() : ", not " + quoted(number));
        }
        next = static_cast<int>(label - colorLockLabels);
        colorLockEntry(lock, next++) = std::stoi(number);
    }
    if (lock == ColorLock{}) {
        return std::string("a lock without a value (WB_TEMPERATURE, EXPOSURE or GAIN)");
    }
    return std::nullopt;
}

bool blank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Whether two versions hold a color alike: its range and its samples.
bool samePart(const RangesContent& a, const RangesContent& b, MarkerColor color) {
    return a.table[color] == b.table[color] && a.samples[color] == b.samples[color];
}

}  // namespace

bool operator==(const RangesContent& a, const RangesContent& b) {
    return formatRanges(a) == formatRanges(b);
}

std::optional<std::string> parseRanges(const std::string& text, RangesContent& content) {
    const std::vector<std::string> lines = linesOf(text);
    RangesContent read;
    for (MarkerColor color : {Green, Red, Blue}) {
        const std::string where = "line " + std::to_string(color + 1) + ": ";
        if (static_cast<size_t>(color) >= lines.size()) {
            return where + "missing; expected \"" + markerColorName(color) + ": H_MIN ...\"";
        }
        if (std::optional<std::string> wrong =
                readColorLine(lines[color], color, read.table[color])) {
            return where + *wrong;
        }
    }
    // After the table, in any order and with blank lines between: the lock, once, and the
    // samples.
    for (size_t next = markerColorCount; next < lines.size(); ++next) {
        std::optional<std::string> wrong;
        if (blank(lines[next])) {
            continue;
        }
        if (isSampleLine(lines[next])) {
            wrong = readSampleLine(lines[next], read);
        } else if (read.lock) {
            wrong = lines[next].compare(0, 7, "camera:") == 0
                        ? "a second \"camera: ...\" line"
                        : "expected \"green sample: ...\" or nothing";
        } else {
            read.lock.emplace();
            wrong = readLockLine(lines[next], *read.lock);
        }
        if (wrong) {
            return "line " + std::to_string(next + 1) + ": " + *wrong;
        }
    }
    content = read;
    return std::nullopt;
}

std::optional<std::string> parseRanges(const std::string& text,
                                       HsvRange (&table)[markerColorCount]) {
    RangesContent content;
    std::optional<std::string> wrong = parseRanges(text, content);
    if (!wrong) {
        std::copy(std::begin(content.table), std::end(content.table), table);
    }
    return wrong;
}

std::string formatRanges(const RangesContent& content) {
    std::string text = formatThresholdTable(content.table);
    if (content.lock) {
        text += "camera: locked " + describeColorLock(*content.lock) + '\n';
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        for (const HsvRange& sample : content.samples[color]) {
            text +=
                std::string(markerColorName(color)) + " sample: " + describeRange(sample) + '\n';
        }
    }
    return text;
}

RangesMerge mergeRanges(const RangesContent& base, const RangesContent& ours,
                        const RangesContent& theirs) {
    RangesMerge merge{};
    for (MarkerColor color : {Green, Red, Blue}) {
        const bool theyChanged = !samePart(theirs, base, color);
        const bool weChanged = !samePart(ours, base, color);
        const RangesContent& kept = weChanged ? ours : theirs;
        merge.content.table[color] = kept.table[color];
        merge.content.samples[color] = kept.samples[color];
        merge.takenIn[color] = theyChanged && !weChanged;
        merge.conflict[color] = theyChanged && weChanged && !samePart(ours, theirs, color);
    }
    const bool theyChanged = theirs.lock != base.lock;
    const bool weChanged = ours.lock != base.lock;
    merge.content.lock = weChanged ? ours.lock : theirs.lock;
    merge.lockTakenIn = theyChanged && !weChanged;
    merge.lockConflict = theyChanged && weChanged && ours.lock != theirs.lock;
    return merge;
}
