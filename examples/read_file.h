#pragma once
// How the example consumers read a file the tracker publishes: opened, read and closed for every
// read (the tracker replaces the file, so a descriptor kept open would go on showing the file it
// first opened), without waiting on anything that is not a regular file, and with the
// modification time of the very file read: fstat of the descriptor the content came from, not a
// second look at the path, which may by then name a newer file. Plain C++17 and Linux calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

// What one read of the file found: its content, and when it was last modified, in seconds since
// 1970.
struct Reading {
    std::string text;
    double modified = 0;
};

// Opens, reads and closes the file; nothing when it is absent, not a regular file, or cannot be
// read.
inline std::optional<Reading> readPublishedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    Reading reading;
    struct stat status {};
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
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
