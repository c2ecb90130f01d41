#pragma once
// How the example consumers watch and read a file the tracker publishes. Plain C++17 and Linux
// calls.
// - Read: opened, read and closed for every read (the tracker replaces the file, so a descriptor
//   kept open would go on showing the file it first opened), without waiting on anything that is
//   not a regular file, and with the modification time of the very file read: fstat of the
//   descriptor the content came from, not a second look at the path, which may by then name a
//   newer file.
// - Watch: woken by inotify when a file is moved into the file's folder (each replacement) or
//   closed after writing there (the tracker's fallback of rewriting in place), and looking again
//   after a while all the same, which is what tells the file has gone stale.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

// What one read of the file found: its content, and when it was last modified, in seconds since
// 1970.
struct Reading {
    std::string text;
    double modified = 0;
};

// Opens, reads and closes the file, up to `most` bytes and a little more (so a larger file shows
// as larger); nothing when it is absent, not a regular file, or cannot be read.
inline std::optional<Reading> readPublishedFile(const std::string& path,
                                                size_t most = static_cast<size_t>(-1) / 2) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    Reading reading;
    struct stat status {};
    char buffer[4096];
    ssize_t got = 0;
    while (reading.text.size() <= most && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        reading.text.append(buffer, static_cast<size_t>(got));
    }
    const bool statted = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (got < 0 || !statted || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    reading.modified = static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9;
    return reading;
}

// The folder of a published file, watched for a new or rewritten file.
class FolderWatch {
public:
    // Watches the folder of `path`; `problem()` says why not, when it cannot.
    explicit FolderWatch(const std::string& path) {
        const std::string::size_type slash = path.rfind('/');
        folder_ = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ < 0 ||
            ::inotify_add_watch(fd_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            problem_ = "cannot watch " + folder_ + ": " + std::strerror(errno);
        }
    }
    ~FolderWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    const std::string& problem() const { return problem_; }

    // Waits until something changes in the folder or `ms` milliseconds pass, whichever comes
    // first. The events only wake the caller: what counts is what the file holds now.
    void await(int ms) {
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, ms);
        char events[4096];
        while (::read(fd_, events, sizeof events) > 0) {
        }
    }

private:
    std::string folder_;
    int fd_ = -1;
    std::string problem_;
};
