#pragma once
// The options both programs take, read from their command lines, and how they set up what a run
// writes besides its lines: the ranges file, the pace, the recording and the snapshots.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/frame_loop.h"

// --ranges FILE, --period MS, --snapshots DIR, and for the live tracker --record DIR and
// --record-max-mb N.
struct RunOptions {
    const char* ranges = nullptr;
    std::optional<std::chrono::milliseconds> period;
    const char* snapshots = nullptr;
    const char* record = nullptr;
    std::optional<std::uint64_t> recordMaxMb;
};

// What readRunOption made of argv[i].
enum class OptionRead {
    Taken,    // one of them, with its value: `i` is left on the value
    NotOurs,  // none of them: for the program's own options
    Invalid,  // one of them, given twice, without its value or with one it cannot take
};

// Reads argv[i] as one of the run options, the recording's only where `recording` says so.
// `last` is the last index a value may lie at (a replay's source follows its options).
OptionRead readRunOption(char** argv, int& i, int last, bool recording, RunOptions& options);

// The ranges file, the pace, the recording and the snapshots as `options` ask: where the ranges
// file cannot be used or the recording cannot be made, says so in one line on `messages` on
// behalf of `program` and returns false: the program is to end with status 2. Snapshots go
// beside the command file unless --snapshots names a folder.
bool prepareRun(const RunOptions& options, const std::string& program, FrameOutputs& outputs,
                std::ostream& messages);

// The recording's budget unless --record-max-mb says otherwise: 2000 MB.
constexpr std::uint64_t defaultRecordMaxMb = 2000;
