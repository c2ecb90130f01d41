#include "outputs/published_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>

namespace {

std::string describeErrno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The directory part of `path` with its slash ("" for a bare name) and the name.
void splitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::string::size_type slash = path.rfind('/');
    directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a temporary file beside `name` is called, before its random suffix.
std::string temporaryPrefix(const std::string& name) {
    return "." + name + ".tmp-";
}

// The random suffix of a temporary file: eight lowercase hexadecimal digits.
constexpr int suffixLength = 8;

// Whether `candidate` is a name createTemporaryBeside makes: the prefix and exactly its suffix.
bool isOwnTemporaryName(const std::string& candidate, const std::string& prefix) {
    return candidate.size() == prefix.size() + suffixLength &&
           candidate.compare(0, prefix.size(), prefix) == 0 &&
           candidate.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// "group staff" (or "group 1234" for a group without a name), or the owner when the superuser
// could not keep it: what a replacement of `existing` would change, as the new file `fd` stands.
std::string ownershipName(const struct stat& existing, bool asRoot, int fd) {
    struct stat created {};
    ::fstat(fd, &created);
    if (asRoot && created.st_uid != existing.st_uid) {
        const passwd* user = ::getpwuid(existing.st_uid);
        return std::string("owner ") + (user ? user->pw_name : std::to_string(existing.st_uid));
    }
    const group* named = ::getgrgid(existing.st_gid);
    return std::string("group ") + (named ? named->gr_name : std::to_string(existing.st_gid));
}

// Creates a new file named after `path` with a random suffix, in the same directory so the
// rename stays within one file system. O_EXCL refuses anything already there, links included.
int createTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    static std::mt19937 random{std::random_device{}()};
    std::string directory, name;
    splitPath(path, directory, name);
    for (int attempt = 0; attempt < 32; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%0*x", suffixLength, static_cast<unsigned>(random()));
        temporaryPath = directory + temporaryPrefix(name) + suffix;
        // Mode 0666 less the umask, as for any plainly created file, so other users can read it.
        const int fd = ::open(temporaryPath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Writes all of `content` from the current offset, or from `at` when it is not negative.
std::string writeAll(int fd, const std::string& content, off_t at = -1) {
    std::string::size_type done = 0;
    while (done < content.size()) {
        const ssize_t written = at < 0 ? ::write(fd, content.data() + done, content.size() - done)
                                       : ::pwrite(fd, content.data() + done, content.size() - done,
                                                  at + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return describeErrno("write failed");
        }
        done += static_cast<std::string::size_type>(written);
    }
    return "";
}

// Writes all of `content`, then closes `fd`; the first thing that went wrong, or "".
std::string writeAllAndClose(int fd, const std::string& content) {
    std::string error = writeAll(fd, content);
    if (::close(fd) != 0 && error.empty()) {
        error = describeErrno("close failed");
    }
    return error;
}

}  // namespace

std::string replaceFile(const std::string& path, const std::string& content,
                        ReplaceOutcome* outcome, bool keepOwnershipOrStop) {
    ReplaceOutcome ignored;
    ReplaceOutcome& result = outcome ? *outcome : ignored;
    result = {};
    struct stat existing {};
    const bool keepAttributes = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::string temporaryPath;
    const int fd = createTemporaryBeside(path, temporaryPath);
    if (fd < 0) {
        result.creationRefused = errno == EACCES || errno == EPERM;
        return describeErrno("cannot create a temporary file beside it");
    }
    std::string error;
    if (keepAttributes) {
        // A file rewritten in place keeps who may read it; its replacement must too. Only the
        // superuser may give a file away, but an owner may pass it to a group they are in.
        const bool asRoot = ::geteuid() == 0;
        if (::fchown(fd, asRoot ? existing.st_uid : static_cast<uid_t>(-1), existing.st_gid) != 0) {
            const int refusal = errno;  // looking up the group's name may change errno
            result.ownershipLost = ownershipName(existing, asRoot, fd);
            if (keepOwnershipOrStop) {
                error = "cannot give the new file " + result.ownershipLost + ": " +
                        std::strerror(refusal);
            }
        }
        if (error.empty() && ::fchmod(fd, existing.st_mode & 07777) != 0) {
            // Left at the plain creation mode, the file could be readable by more than before.
            error = describeErrno("cannot give the new file the mode of the old");
        }
    }
    if (error.empty()) {
        error = writeAllAndClose(fd, content);
    } else {
        ::close(fd);
    }
    if (error.empty() && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = describeErrno("cannot rename the new file into place");
    }
    if (!error.empty()) {
        ::unlink(temporaryPath.c_str());
    }
    return error;
}

std::string createFile(const std::string& path, const std::string& content, bool& existed) {
    existed = false;
    std::string temporaryPath;
    const int fd = createTemporaryBeside(path, temporaryPath);
    if (fd < 0) {
        return describeErrno("cannot create a temporary file beside it");
    }
    std::string error = writeAllAndClose(fd, content);
    // A link, unlike a rename, refuses a name that is taken: whoever made it first keeps it.
    if (error.empty() && ::link(temporaryPath.c_str(), path.c_str()) != 0) {
        existed = errno == EEXIST;
        // File systems without hard links: renamed instead, the last one made winning.
        if (existed || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
            error = describeErrno("cannot put the new file in place");
        }
    }
    ::unlink(temporaryPath.c_str());
    return error;
}

std::string whyUnwritable(const std::string& path) {
    std::string directory, name;
    splitPath(path, directory, name);
    const std::string folder = directory.empty() ? "." : directory;
    std::string temporaryPath;
    const int fd = createTemporaryBeside(path, temporaryPath);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temporaryPath.c_str());
        return "";
    }
    const int refusal = errno;
    if (refusal == ENOENT || refusal == ENOTDIR) {
        return "its folder " + folder + " does not exist";
    }
    // A folder that refuses new files still lets a writable file be rewritten in place.
    const int file = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (file >= 0) {
        const bool regular = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
        ::close(file);
        if (regular) {
            return "";
        }
        return "it is not a regular file";
    }
    const int fileRefusal = errno;
    std::string problem =
        "its folder " + folder + " refuses new files (" + std::strerror(refusal) + ")";
    if (fileRefusal != ENOENT) {
        problem +=
            " and the file cannot be written (" + std::string(std::strerror(fileRefusal)) + ")";
    }
    return problem;
}

std::string rewriteInPlace(const std::string& path, const std::string& content) {
    // Without waiting (a FIFO with no reader would hold the open for good) and without following
    // a link; nothing is changed until it is known to be a regular file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return describeErrno("cannot open it to rewrite it in place");
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return "cannot rewrite it in place: it is not a regular file";
    }
    // The old content, where the file may be read, so a failed write can be undone.
    std::string old;
    const int reader =
        ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0 && status.st_size <= 65536) {
        old.resize(static_cast<std::string::size_type>(status.st_size));
        if (::pread(reader, old.data(), old.size(), 0) != static_cast<ssize_t>(old.size())) {
            old.clear();
        }
    }
    if (reader >= 0) {
        ::close(reader);
    }
    std::string error;
    // Room first: on a full disk the write below must not be the one that finds none. File
    // systems without reservation go on and rely on the undo below.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        error = describeErrno("no room to rewrite it in place");
    } else {
        error = writeAll(fd, content, 0);
        if (error.empty() && status.st_size > static_cast<off_t>(content.size()) &&
            ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
            error = describeErrno("cannot cut it to its new length");
        }
        if (!error.empty() && old.size() == static_cast<std::string::size_type>(status.st_size)) {
            (void)!writeAll(fd, old, 0).empty();
            (void)!::ftruncate(fd, status.st_size);
        }
    }
    if (!error.empty()) {
        // The old time back too: a reader then sees a file that is not renewed, not one renewed
        // with a damaged content.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(fd, times);
        error += "; left as it was";
    }
    if (::close(fd) != 0 && error.empty()) {
        error = describeErrno("close failed");
    }
    return error;
}

void removeStaleTemporaries(const std::string& path, const std::string& what,
                            std::chrono::seconds age, std::ostream& messages) {
    std::string directory, name;
    splitPath(path, directory, name);
    const std::string prefix = temporaryPrefix(name);
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!listing) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string candidate = entry->d_name;
        struct stat status {};
        if (!isOwnTemporaryName(candidate, prefix) ||
            ::lstat((directory + candidate).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const auto modified = std::chrono::system_clock::from_time_t(status.st_mtime);
        if (now - modified > age && ::unlink((directory + candidate).c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    if (removed > 0) {
        messages << "Removed " << removed << " temporary " << what << (removed == 1 ? "" : "s")
                 << " left beside " << path << " by an earlier run that was killed." << std::endl;
    }
}

bool publishFile(PublishedFile& file, const std::string& content, std::ostream& messages) {
    using Mode = PublishedFile::Mode;
    ReplaceOutcome outcome;
    std::string error = replaceFile(file.path, content, &outcome, true);
    Mode mode = error.empty() ? Mode::Replacing : Mode::Failing;
    std::string lost;  // who may no longer read the file, after this write
    const bool ownershipKeptInPlaceOnly = !outcome.ownershipLost.empty();
    if (!error.empty()) {
        // A folder the integrator prepared may let the program write the file but not create
        // files beside it; a bind-mounted file cannot be renamed over; a file whose group the
        // program may not give a new file keeps it when written in place, as editors do.
        const std::string inPlaceError = rewriteInPlace(file.path, content);
        if (inPlaceError.empty()) {
            mode = Mode::InPlace;
        } else if (ownershipKeptInPlaceOnly) {
            // Not writable in place either: replaced all the same, and the loss told.
            error = replaceFile(file.path, content, &outcome, false);
            mode = error.empty() ? Mode::Replacing : Mode::Failing;
            lost = outcome.ownershipLost;
        } else {
            error += "; " + inPlaceError;
        }
    }
    const std::string name = "The " + file.what + " " + file.path;
    if (lost != file.ownershipLost) {
        if (!lost.empty()) {
            messages << name << " was replaced without its " << lost
                     << ", which the program may not give a file, and it cannot be rewritten in "
                        "place; readers who relied on the "
                     << lost << " may no longer read it." << std::endl;
        }
        file.ownershipLost = lost;
    }
    if (mode != file.mode) {
        switch (mode) {
            case Mode::Failing:
                messages << "Cannot write the " << file.what << " " << file.path << " (" << error
                         << "); retrying every frame." << std::endl;
                break;
            case Mode::InPlace:
                messages << (ownershipKeptInPlaceOnly
                                 ? "Cannot replace the " + file.what + " " + file.path +
                                       " without changing who may read it"
                             : outcome.creationRefused
                                 ? "Cannot create files beside the " + file.what + " " + file.path
                                 : "Cannot replace the " + file.what + " " + file.path)
                         << " (" << error << "); rewriting it in place instead." << std::endl;
                break;
            case Mode::Replacing:
                messages << name
                         << (file.mode == Mode::Failing ? " is being written again."
                                                        : " is replaced in one step again.")
                         << std::endl;
                break;
        }
        file.mode = mode;
    }
    return mode != Mode::Failing;
}

std::string flockHolder(int fd) {
    struct stat status {};
    std::ifstream locks("/proc/locks");
    if (::fstat(fd, &status) != 0 || !locks) {
        return "another program";
    }
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(status.st_dev),
                  minor(status.st_dev), static_cast<unsigned long long>(status.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:123456 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, advisory, access, pid, where;
        if (fields >> number >> kind >> advisory >> access >> pid >> where && kind == "FLOCK" &&
            where == device) {
            return "another program (process " + pid + ")";
        }
    }
    return "another program";
}

void claimFolder(FolderClaim& claim, const std::string& filePath, const std::string& what,
                 std::ostream& messages) {
    std::string directory, name;
    splitPath(filePath, directory, name);
    const std::string folder = directory.empty() ? "." : directory;
    // The folder itself, read-only: it needs no right to create files in it, and nobody can
    // delete, replace or take the lock's file away, since there is none.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string problem;
    if (fd < 0) {
        problem = describeErrno("cannot open its folder " + folder + " to lock it");
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            messages << "The " << what << " " << filePath << " is written by " << flockHolder(fd)
                     << "; this one will not write it while it runs. Windows, lines and ranges "
                        "go on as usual."
                     << std::endl;
            ::close(fd);
            claim.state = FolderClaim::State::HeldElsewhere;
            return;
        }
        problem = describeErrno("cannot lock its folder " + folder);
        ::close(fd);
    }
    if (!problem.empty()) {
        if (claim.state != FolderClaim::State::Unsure) {
            messages << "Cannot make sure no other program writes the " << what << " " << filePath
                     << " (" << problem << "); it is not written until that can be made sure."
                     << std::endl;
        }
        claim.state = FolderClaim::State::Unsure;
        return;
    }
    // Held until the process ends; the kernel lets go of it however the process ends.
    if (claim.state == FolderClaim::State::Unsure) {
        messages << "The " << what << " " << filePath
                 << " has this program as its one writer now, and is written." << std::endl;
    }
    claim.fd = fd;
    claim.state = FolderClaim::State::Held;
}

bool mayPublish(FolderClaim& claim, const std::string& filePath, const std::string& what,
                std::ostream& messages) {
    if (claim.state == FolderClaim::State::Unsure) {
        claimFolder(claim, filePath, what, messages);
    }
    return claim.state == FolderClaim::State::Unclaimed || claim.state == FolderClaim::State::Held;
}
