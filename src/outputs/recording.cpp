/*
 * Keeps a ring of lossless frame files and their index in a folder, written on a background thread
 * so the tracking loop never waits on the disk. keep hands each frame to the BackgroundWriter as a
 * job. The job restores the frame as read, returns the drawn buffer through spare for spareFrame,
 * and calls State::write, which writes the frame file, appends its index line and trims the oldest
 * frames to the byte budget. The loop and the writing thread share State: the left-out count, its
 * reason and the spare buffers sit under its mutex, and the rest belongs to the writing thread
 * alone.
 */
#include "outputs/recording.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <ostream>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "outputs/published_file.h"

namespace {

// Fast to encode (the thread keeps up with 30 frames a second at 640x480), lossless as any.
const std::vector<int> pngSettings = {cv::IMWRITE_PNG_COMPRESSION, 1};

// Exactly eight digits and then ".png", as recordedFrameName makes them: "00000042.png" passes,
// but "42.png" and "0000004a.png" do not.
bool isFrameName(const std::string& name) {
    return name.size() == 12 && name.compare(8, 4, ".png") == 0 &&
           name.find_first_not_of("0123456789") == 8;
}

std::string pathIn(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// Whether `folder` holds a recording already: its index, or a frame file.
bool holdsARecording(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        return false;
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(listing)) {
        holds =
            holds || entry->d_name == std::string(recordingIndexName) || isFrameName(entry->d_name);
    }
    ::closedir(listing);
    return holds;
}

}  // namespace

std::string recordedFrameName(long number) {
    char name[32];
    // Zero-padded to eight digits: 42 gives "00000042.png", so the names sort in frame order.
    std::snprintf(name, sizeof name, "%08ld.png", number);
    return name;
}

std::optional<std::string> prepareRecordingFolder(const std::string& folder) {
    if (folder.empty()) {
        return std::string("the recording's folder name is empty");
    }
    // A folder that already exists is accepted here. The stat below checks that what exists is a
    // folder, or a link to one, since stat follows links.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return "the recording's folder " + folder + " cannot be made: " + std::strerror(errno);
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "the recording's folder " + folder + " is not a folder";
    }
    // An earlier recording is never mixed with a new one: its index or any single frame file is
    // enough to refuse the folder.
    if (holdsARecording(folder)) {
        return "the folder " + folder +
               " holds a recording already; it is kept as it is (name another folder)";
    }
    if (const std::string why = whyUnwritable(pathIn(folder, recordingIndexName)); !why.empty()) {
        return "the recording's folder " + folder + " takes no new files: " + why;
    }
    return std::nullopt;
}

struct Recording::State {
    State(std::string folder, std::uint64_t maxBytes)
        : folder(std::move(folder)), maxBytes(maxBytes) {}
    ~State() {
        if (index >= 0) {
            ::close(index);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const std::string folder;
    const std::uint64_t maxBytes;

    // Shared with the loop, under the mutex: what is left out and why, and frames to reuse.
    std::mutex mutex;
    long leftOut = 0;  // frames left out and not yet told
    std::string why;   // why frames were left out last, for the telling
    std::chrono::steady_clock::time_point lastLeftOut;
    bool toldLeavingOut = false;
    std::vector<cv::Mat> spare;  // frames copied, their buffers free for the next reads

    // The writing thread's own.
    cv::Mat asRead;                                          // the frame being written, as read
    std::deque<std::pair<std::string, std::uint64_t>> kept;  // frame files and their sizes
    std::deque<std::string> lines;                           // their index lines
    std::uint64_t frameBytes = 0;
    std::uint64_t indexBytes = 0;
    size_t linesGone = 0;  // lines of the index whose frames are gone
    int index = -1;        // the index, open for appending

    bool openIndex(bool fresh);
    void write(long number, const cv::Mat& frame, RecordedFrame line);
    std::string writeFrame(const cv::Mat& frame, const RecordedFrame& line);
    void keepWithinBudget();
    void compactIndex();
    void noteOutcome(const std::string& failure);
    void noteLeftOut(const std::string& reason);  // with the mutex held
};

bool Recording::State::openIndex(bool fresh) {
    if (index >= 0) {
        ::close(index);
    }
    const std::string path = pathIn(folder, recordingIndexName);
    // O_APPEND puts every line at the end. A fresh index uses O_EXCL, so one already there is
    // never overwritten. A reopen after compactIndex must reach the file replaceFile put in place,
    // not the old one this descriptor still held.
    index = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL : 0),
                   0666);
    if (index < 0) {
        return false;
    }
    if (fresh && ::write(index, recordingIndexHeader, std::strlen(recordingIndexHeader)) < 0) {
        return false;
    }
    struct stat status {};
    indexBytes = ::fstat(index, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    return true;
}

// Writes the frame's file whole, then its index line; what went wrong, or nothing.
std::string Recording::State::writeFrame(const cv::Mat& frame, const RecordedFrame& line) {
    std::vector<uchar> png;
    if (!cv::imencode(".png", frame, png, pngSettings)) {
        return "the frame could not be encoded";
    }
    bool existed = false;
    // createFile fails where a file of that name already exists, so a frame file is never
    // overwritten.
    const std::string path = pathIn(folder, line.file);
    if (std::string error = createFile(path, std::string(png.begin(), png.end()), existed);
        !error.empty()) {
        return error;
    }
    const std::string text = formatIndexLine(line);
    // The frame file is written before its line, so the index never names a missing file. A short
    // or failed line write removes the frame file again, so neither is kept without the other.
    if (index < 0 ||
        ::write(index, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        const std::string error = std::string("its index cannot be written: ") +
                                  (index < 0 ? "it is not open" : std::strerror(errno));
        ::unlink(path.c_str());
        return error;
    }
    kept.emplace_back(line.file, png.size());
    lines.push_back(text);
    frameBytes += png.size();
    indexBytes += text.size();
    return "";
}

void Recording::State::keepWithinBudget() {
    // The newest frame is always kept, even when it alone is over the budget. Example: maxBytes
    // 1000, an index of 100 bytes and frames of 400: the third frame makes 1300, the oldest is
    // removed, and 900 remain. Removing a frame does not shrink indexBytes, because its line stays
    // in the file.
    while (kept.size() > 1 && frameBytes + indexBytes > maxBytes) {
        ::unlink(pathIn(folder, kept.front().first).c_str());
        frameBytes -= kept.front().second;
        kept.pop_front();
        lines.pop_front();
        ++linesGone;
    }
    // The index keeps a line for every frame gone until there are more of them than of the
    // frames kept: then it is written afresh, whole, with the lines of the frames kept.
    if (linesGone > lines.size()) {
        compactIndex();
    }
}

void Recording::State::compactIndex() {
    std::string text = recordingIndexHeader;
    for (const std::string& line : lines) {
        text += line;
    }
    // replaceFile renames a new file over the index, so the append descriptor must be reopened on
    // it. linesGone is cleared only when both steps work; otherwise the next frame's trim tries
    // again.
    if (replaceFile(pathIn(folder, recordingIndexName), text).empty() && openIndex(false)) {
        linesGone = 0;
    }
}

void Recording::State::noteOutcome(const std::string& failure) {
    if (!failure.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        noteLeftOut("they cannot be written (" + failure + ")");
    }
}

void Recording::State::noteLeftOut(const std::string& reason) {
    ++leftOut;
    why = reason;
    lastLeftOut = std::chrono::steady_clock::now();
}

void Recording::State::write(long number, const cv::Mat& frame, RecordedFrame line) {
    line.file = recordedFrameName(number);
    const std::string failure = writeFrame(frame, line);
    if (failure.empty()) {
        keepWithinBudget();
    }
    noteOutcome(failure);
}

Recording::Recording(std::string folder, std::uint64_t maxBytes, size_t queue)
    : state_(std::make_shared<State>(std::move(folder), maxBytes)),
      writer_(std::make_unique<BackgroundWriter>(queue, true)) {
    // The index is created at once, exclusively. Where opening fails, index stays negative and
    // writeFrame reports every frame as not written, so each is counted as left out.
    state_->openIndex(true);
}

Recording::~Recording() = default;

cv::Mat Recording::spareFrame() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->spare.empty()) {
        return cv::Mat();
    }
    cv::Mat spare = std::move(state_->spare.back());
    state_->spare.pop_back();
    return spare;
}

bool Recording::full() const {
    // tellAtStop resets writer_. From then on the recording reports full and settled, and keep
    // takes nothing.
    return !writer_ || writer_->full();
}

bool Recording::settled() const {
    return !writer_ || writer_->idle();
}

void Recording::keep(long number, const cv::Mat& drawn, DrawnOver under, RecordedFrame frame) {
    if (!writer_) {
        return;  // stopped
    }
    // The frame as read is put back together, encoded and written on the recording's thread.
    auto job = [state = state_, number, drawn, under = std::move(under),
                frame = std::move(frame)]() mutable {
        // The frame is restored into asRead before drawn goes to the spares: once there, the loop
        // may fill it with the next frame.
        undoDrawing(drawn, under, state->asRead);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->spare.size() < 2) {
                state->spare.push_back(drawn);
            }
        }
        state->write(number, state->asRead, std::move(frame));
    };
    if (drawn.empty() || !writer_->offer(std::move(job))) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->noteLeftOut("the disk does not keep up");
    }
}

void Recording::tell(std::ostream& messages) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Only the first left-out frame is told, with its reason. The count keeps growing while
    // toldLeavingOut holds.
    if (state_->leftOut > 0 && !state_->toldLeavingOut) {
        messages << "The recording in " << state_->folder << " leaves frames out: " << state_->why
                 << ". They are tracked all the same; the recording says how many it left out "
                    "when it takes them again."
                 << std::endl;
        state_->toldLeavingOut = true;
    } else if (state_->toldLeavingOut &&
               std::chrono::steady_clock::now() - state_->lastLeftOut >= recordingSettledAfter) {
        // Example: 3 frames left out, then none for recordingSettledAfter (5 seconds). "3 were
        // left out of it" is told, and the count starts again at zero.
        messages << "The recording in " << state_->folder << " takes every frame again; "
                 << state_->leftOut << (state_->leftOut == 1 ? " was" : " were")
                 << " left out of it." << std::endl;
        state_->toldLeavingOut = false;
        state_->leftOut = 0;
    }
}

void Recording::tellAtStop(std::ostream& messages) {
    const size_t undone = writer_ ? writer_->finish() : 0;
    writer_.reset();  // nothing more is taken
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->leftOut += static_cast<long>(undone);
    if (undone > 0 && state_->why.empty()) {
        state_->why = "the run stopped before they were written";
    }
    // Where the leaving out was told already, its reason is not repeated. The count runs from the
    // last "takes every frame again" message, or from the start.
    if (state_->leftOut > 0) {
        messages << "The recording in " << state_->folder << " left out " << state_->leftOut
                 << (state_->leftOut == 1 ? " frame" : " frames") << " it could not keep"
                 << (state_->toldLeavingOut ? "" : ": " + state_->why) << "." << std::endl;
        state_->leftOut = 0;
    }
}
