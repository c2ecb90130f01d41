#include "capture/recording_folder.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "capture/image_sequence.h"

namespace {

std::string indexOf(const std::string& folder) {
    return folder + "/" + recordingIndexName;
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The index's frames whose files are there, in its order. A last line without its line end is
// one a run was still writing when it ended.
std::vector<RecordedFrame> readIndex(const std::string& folder) {
    std::vector<RecordedFrame> frames;
    std::ifstream index(indexOf(folder));
    for (std::string line; std::getline(index, line);) {
        if (index.eof()) {
            break;  // no line end: cut short
        }
        const std::optional<RecordedFrame> frame = parseIndexLine(line);
        if (frame && isRegularFile(folder + "/" + frame->file)) {
            frames.push_back(*frame);
        }
    }
    return frames;
}

}  // namespace

bool isRecordingFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           isRegularFile(indexOf(path));
}

std::unique_ptr<Capture> recordingFolderCapture(const std::string& folder) {
    std::vector<RecordedFrame> frames = readIndex(folder);
    std::vector<std::string> files;
    for (const RecordedFrame& frame : frames) {
        files.push_back(folder + "/" + frame.file);
    }
    const auto fileOf = [files](long index) -> std::optional<std::string> {
        return index >= 0 && index < static_cast<long>(files.size()) ? std::optional(files[index])
                                                                     : std::nullopt;
    };
    return imageFilesCapture(fileOf, 0, std::move(frames));
}
