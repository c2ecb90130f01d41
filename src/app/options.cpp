/*
 * Reads the run options that both programs share, then turns them into what a run writes. A
 * program's own argument loop calls readRunOption at each index: it either takes one of these
 * options together with its value, or returns NotOurs so the caller can handle the argument. After
 * parsing, prepareRun sets the pace, opens the ranges file, prepares the recording folder, and
 * makes the Recording and Snapshots, in that order. It stops at the first failure, after one line
 * on `messages`.
 */
#include "app/options.h"

#include <cstring>
#include <ostream>

namespace {

// A whole number of megabytes from 1 to a million (a terabyte).
std::optional<std::uint64_t> parseMegabytes(const std::string& text) {
    // The length cap keeps std::stoull far from overflow. A leading-zero value such as "0000001"
    // still fits and reads as 1, while "10000000" is refused before it is converted.
    if (text.empty() || text.size() > 7 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::uint64_t megabytes = std::stoull(text);
    return megabytes >= 1 && megabytes <= 1000000 ? std::optional(megabytes) : std::nullopt;
}

// The command file's folder, where snapshots go unless told otherwise.
std::string commandFileFolder(const FrameOutputs& outputs) {
    const std::string& path = outputs.commandFile.path;
    // "out/commands.txt" gives "out", "commands.txt" gives "", and "/commands.txt" also gives "",
    // because the slash sits at index 0.
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

OptionRead readRunOption(char** argv, int& i, int last, bool recording, RunOptions& options) {
    const std::string option = argv[i];
    // `last` may stop short of argc - 1, so the replay's trailing source is never taken as a
    // value. Without a value the option is Invalid, yet `i` still advances.
    const bool hasValue = i + 1 <= last;
    const char* value = hasValue ? argv[i + 1] : nullptr;
    bool valid = hasValue;
    if (option == "--ranges") {
        valid = valid && !options.ranges;
        options.ranges = value;
    } else if (option == "--snapshots") {
        // Short-circuiting keeps `*value` from reading a null pointer when no value follows. An
        // empty folder name is refused.
        valid = valid && !options.snapshots && *value;
        options.snapshots = value;
    } else if (option == "--period") {
        // The assignment inside the condition both stores parsePeriod's result and tests it. A
        // second --period fails on the first check, before anything is parsed.
        valid = valid && !options.period && (options.period = parsePeriod(value));
    } else if (recording && option == "--record") {
        valid = valid && !options.record && *value;
        options.record = value;
    } else if (recording && option == "--record-max-mb") {
        valid = valid && !options.recordMaxMb && (options.recordMaxMb = parseMegabytes(value));
    } else {
        return OptionRead::NotOurs;
    }
    // `i` is left on the value, so the caller's own ++i moves on to the next option.
    ++i;
    return valid ? OptionRead::Taken : OptionRead::Invalid;
}

bool prepareRun(const RunOptions& options, const std::string& program, FrameOutputs& outputs,
                std::ostream& messages) {
    // Without --period, specifiedPeriod is used.
    outputs.period = options.period.value_or(specifiedPeriod);
    if (options.ranges && !openRangesFile(outputs.rangesFile, options.ranges, program, messages)) {
        return false;
    }
    if (options.record) {
        if (const std::optional<std::string> wrong = prepareRecordingFolder(options.record)) {
            messages << program << ": " << *wrong << ". Nothing was started." << std::endl;
            return false;
        }
        // Megabytes become decimal bytes: the default 2000 gives a budget of 2,000,000,000 bytes.
        outputs.recording = std::make_unique<Recording>(
            options.record, options.recordMaxMb.value_or(defaultRecordMaxMb) * 1000 * 1000);
    }
    outputs.snapshots = std::make_unique<Snapshots>(options.snapshots ? options.snapshots
                                                                      : commandFileFolder(outputs));
    return true;
}
