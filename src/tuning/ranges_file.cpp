#include "tuning/ranges_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>

RangesContent liveRanges() {
    RangesContent live;
    std::copy(std::begin(thresholdTable), std::end(thresholdTable), live.table);
    live.lock = colorLock;
    std::copy(std::begin(markerSamples), std::end(markerSamples), live.samples);
    return live;
}

namespace {

void setLiveRanges(const RangesContent& content) {
    std::copy(std::begin(content.table), std::end(content.table), thresholdTable);
    colorLock = content.lock;
    std::copy(std::begin(content.samples), std::end(content.samples), markerSamples);
}

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// Where `path` leads through symbolic links: the file that is read and written. A path that is
// no link, or a link that loops, stays as it is.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        char target[4096];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) {
            return current;
        }
        const std::string next(target, static_cast<size_t>(length));
        const std::string::size_type slash = current.rfind('/');
        current = next.front() == '/' || slash == std::string::npos
                      ? next
                      : current.substr(0, slash + 1) + next;
    }
    return path;
}

// Reads the ranges file's text without waiting, refusing anything but a regular file of at most
// largestRangesFile bytes; what is wrong otherwise.
std::optional<std::string> readRangesText(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    struct stat status {};
    std::optional<std::string> wrong;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        wrong = "cannot be read: it is not a regular file";
    } else if (status.st_size > largestRangesFile) {
        wrong = "is " + std::to_string(status.st_size) +
                " bytes, larger than any table could be (at most " +
                std::to_string(largestRangesFile) + ")";
    }
    text.clear();
    char buffer[4096];
    ssize_t got = 0;
    while (!wrong && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        if (static_cast<long>(text.size()) > largestRangesFile) {
            wrong = "is larger than any table could be (at most " +
                    std::to_string(largestRangesFile) + " bytes)";
        }
    }
    if (!wrong && got < 0) {
        wrong = std::string("cannot be read: ") + std::strerror(errno);
    }
    ::close(fd);
    return wrong;
}

// Reads and parses the file into `content`; otherwise what is wrong with it, as a message goes
// on after "the ranges file F ".
std::optional<std::string> readRanges(const std::string& path, RangesContent& content) {
    std::string text;
    if (std::optional<std::string> wrong = readRangesText(path, text)) {
        return wrong;
    }
    if (std::optional<std::string> wrong = parseRanges(text, content)) {
        return "is damaged: " + *wrong;
    }
    return std::nullopt;
}

// An exclusive lock on the ranges file for one frame's read, merge and write, taken without
// waiting. Since a write replaces the file, a lock is only good while the path still leads to
// the file locked.
class RangesLock {
public:
    enum class State {
        Held,      // this program holds it, or there is no file yet to hold
        Busy,      // another program holds it, or has just replaced the file
        Unlocked,  // the file system cannot lock (an NFS mount without its lock daemon)
    };

    explicit RangesLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            return;  // absent, or not ours to read: nothing to hold
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            why_ = std::strerror(errno);
            state_ = errno == EWOULDBLOCK ? State::Busy : State::Unlocked;
            holder_ = state_ == State::Busy ? flockHolder(fd_) : "";
            return;
        }
        struct stat locked {
        }, current{};
        if (::fstat(fd_, &locked) == 0 && ::stat(path.c_str(), &current) == 0 &&
            (locked.st_ino != current.st_ino || locked.st_dev != current.st_dev)) {
            state_ = State::Busy;
        }
    }
    ~RangesLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RangesLock(const RangesLock&) = delete;
    RangesLock& operator=(const RangesLock&) = delete;
    State state() const { return state_; }
    const std::string& why() const { return why_; }        // why it could not be taken
    const std::string& holder() const { return holder_; }  // who holds it, where known

private:
    int fd_ = -1;
    State state_ = State::Held;
    std::string why_, holder_;
};

// Tells once each change of what the lock allows: another program holding it (changes wait for
// it), the file system unable to lock it (changes go on without), and the end of either. Returns
// whether this frame may read and write the file.
bool tellLock(RangesFile& file, const RangesLock& lock, std::ostream& messages) {
    using State = RangesLock::State;
    const std::string name = "The ranges file " + file.given;
    const bool busy = lock.state() == State::Busy;
    const bool unlocked = lock.state() == State::Unlocked;
    if (busy && !file.busyTold && !lock.holder().empty()) {
        messages << name << " is locked by " << lock.holder()
                 << "; this program's changes wait until it lets go, and are tried again at "
                    "every frame."
                 << std::endl;
        file.busyTold = true;
    } else if (lock.state() == State::Held && file.busyTold) {
        messages << name << " is free again; this program's changes are kept in it." << std::endl;
        file.busyTold = false;
    }
    if (unlocked && !file.unlockedTold) {
        messages << name << " cannot be locked where it lies (" << lock.why()
                 << "); it is kept without a lock, so a change another program makes to it at "
                    "the same moment may be lost."
                 << std::endl;
        file.unlockedTold = true;
    }
    return !busy;
}

// "green and red".
std::string namesOf(const bool (&which)[markerColorCount]) {
    std::vector<std::string> names;
    for (MarkerColor color : {Green, Red, Blue}) {
        if (which[color]) {
            names.push_back(markerColorName(color));
        }
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

void tellMerge(const RangesFile& file, const RangesMerge& merge, std::ostream& messages) {
    const bool* taken = std::begin(merge.takenIn);
    const bool* conflicts = std::begin(merge.conflict);
    const std::string name = "The ranges file " + file.given;
    if (std::any_of(taken, taken + markerColorCount, [](bool b) { return b; })) {
        messages << name << " was changed by another program or by hand: " << namesOf(merge.takenIn)
                 << " taken in, and the sliders follow." << std::endl;
    }
    if (merge.lockTakenIn) {
        messages << name << " was changed by another program or by hand: the camera's colors "
                 << (merge.content.lock ? "locked" : "free") << " as it now says." << std::endl;
    }
    if (std::any_of(conflicts, conflicts + markerColorCount, [](bool b) { return b; })) {
        messages << name << " and this program both changed " << namesOf(merge.conflict)
                 << " meanwhile; this program's is kept, in the file too." << std::endl;
    }
    if (merge.lockConflict) {
        messages << name << " and this program both changed the camera's color lock meanwhile; "
                 << "this program's is kept, in the file too." << std::endl;
    }
}

// Tells once that the file changed but cannot be used; returns false to stop the frame's sync.
bool tellDamage(RangesFile& file, const std::string& wrong, std::ostream& messages) {
    if (wrong != file.damageTold) {
        messages << "The ranges file " << file.given << " was changed, but it " << wrong
                 << "; it is not taken in, nor written over until it can be." << std::endl;
        file.damageTold = wrong;
    }
    return false;
}

// Writes `content` to the file: replaced or rewritten in place where it exists, created in one
// step where it does not (where another program made it meanwhile, the next frame merges).
bool writeRanges(RangesFile& file, const RangesContent& content, bool exists,
                 std::ostream& messages) {
    const std::string text = formatRanges(content);
    if (exists) {
        return publishFile(file, text, messages);
    }
    bool existed = false;
    const std::string error = createFile(file.path, text, existed);
    if (!error.empty() && !existed) {
        return publishFile(file, text, messages);  // tells why, once
    }
    return error.empty();
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

std::optional<std::string> loadRangesFile(RangesFile& file) {
    file.path = followLinks(file.given);
    file.seen = stampOf(file.path);
    if (!file.seen.exists && ::access(file.path.c_str(), F_OK) != 0 && errno == ENOENT) {
        file.holds = liveRanges();
        return std::nullopt;  // made at the first change
    }
    if (std::optional<std::string> wrong = readRanges(file.path, file.holds)) {
        return "the ranges file " + file.given + " " + *wrong;
    }
    setLiveRanges(file.holds);
    return std::nullopt;
}

bool openRangesFile(std::optional<RangesFile>& file, const std::string& path,
                    const std::string& program, std::ostream& messages) {
    file.emplace(path);
    std::optional<std::string> wrong =
        path.empty() ? "the ranges file name is empty" : loadRangesFile(*file);
    if (!wrong) {
        if (const std::string problem = whyUnwritable(file->path); !problem.empty()) {
            wrong = "the ranges file " + path + " cannot be kept: " + problem;
        }
    }
    if (wrong) {
        messages << program << ": " << *wrong
                 << ". Nothing was started; the file is left as it was." << std::endl;
        file.reset();
        return false;
    }
    removeStaleTemporaries(file->path, file->what, std::chrono::minutes(1), messages);
    return true;
}

RangesTakenIn syncRangesFile(RangesFile& file, std::ostream& messages) {
    file.path = followLinks(file.given);
    const RangesContent live = liveRanges();
    if (stampOf(file.path) == file.seen && live == file.holds) {
        return {};
    }
    RangesLock lock(file.path);
    if (!tellLock(file, lock, messages)) {
        return {};
    }
    const FileStamp stamp = stampOf(file.path);
    RangesContent theirs = file.holds;
    if (stamp.exists && !(stamp == file.seen)) {
        if (std::optional<std::string> wrong = readRanges(file.path, theirs)) {
            tellDamage(file, *wrong, messages);
            return {};
        }
        if (!file.damageTold.empty()) {
            messages << "The ranges file " << file.given << " can be used again." << std::endl;
            file.damageTold.clear();
        }
    }
    const RangesMerge merge = mergeRanges(file.holds, live, theirs);
    tellMerge(file, merge, messages);
    setLiveRanges(merge.content);
    // What the file holds now; a write that fails is tried again at the next frame.
    file.holds = theirs;
    file.seen = stamp;
    if (merge.content != theirs && writeRanges(file, merge.content, stamp.exists, messages)) {
        file.holds = merge.content;
        file.seen = stampOf(file.path);
    }
    RangesTakenIn takenIn;
    for (MarkerColor color : {Green, Red, Blue}) {
        if (merge.takenIn[color]) {
            takenIn.colors.push_back(color);
        }
    }
    takenIn.lock = merge.lockTakenIn;
    return takenIn;
}

void syncRangesFileAtStop(RangesFile& file, std::ostream& messages) {
    syncRangesFile(file, messages);
    if (liveRanges() != file.holds) {
        messages << "The ranges file " << file.given
                 << " did not take this run's last changes (another program held it, or it "
                    "could not be written): the table printed below is the one this run ended "
                    "with."
                 << std::endl;
    }
}
