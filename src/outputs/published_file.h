#pragma once
// Files the program publishes for other programs (the command file, the status file): each is
// replaced whole, keeps the mode, group and owner its readers rely on, and has one writer.

#include <chrono>
#include <iosfwd>
#include <string>

// What replaceFile met besides success or failure.
struct ReplaceOutcome {
    bool creationRefused = false;  // the directory refused the new file for want of permission
    std::string ownershipLost;     // "group staff", "owner ann": what the new file could not keep
};

// Replaces the file at `path` with `content` in one step: a reader sees the old content or the
// new, never a mix. Writes a fresh, exclusively created file beside it and renames it over. A
// regular file already there passes on its permission bits and its group (and its owner, as
// root); a symbolic link there is replaced, never followed. Where the group or owner cannot be
// passed on, `outcome` names it, and with `keepOwnershipOrStop` nothing is replaced. Returns an
// empty string on success, otherwise what went wrong; no temporary file is left.
std::string replaceFile(const std::string& path, const std::string& content,
                        ReplaceOutcome* outcome = nullptr, bool keepOwnershipOrStop = false);

// Creates the file at `path` with `content` in one step where nothing is there yet: a new file
// written beside it is linked in under its name, which fails where anything already is (then
// `existed` is set, and nothing is changed). Returns an empty string on success, otherwise what
// went wrong; no temporary file is left.
std::string createFile(const std::string& path, const std::string& content, bool& existed);

// Why publishFile could never write the file at `path`, or an empty string when it can: a new
// file can be made beside it, or it is a regular file that can be rewritten in place. Leaves
// nothing behind.
std::string whyUnwritable(const std::string& path);

// Rewrites the existing regular file at `path` in place, without ever showing a reader an empty
// or shortened file: room for `content` is reserved first, the content is written over the old
// from the start, and only then is the file cut to its length (a reader may meanwhile find the
// new content followed by the old one's tail). Where the content cannot be written whole, the
// file is left with its old content and its old modification time. Neither creates the file,
// nor follows a symbolic link, nor waits to open it; anything but a regular file (a FIFO, a
// device) is refused. Returns an empty string on success, otherwise what went wrong.
std::string rewriteInPlace(const std::string& path, const std::string& content);

// Removes the temporary files that replaceFile leaves beside `path` only when the process is
// killed between creating one and renaming it, once they are older than `age` (younger ones
// may belong to a program still running). Only names replaceFile makes are touched: the prefix
// followed by exactly its random suffix. Tells `messages` once how many it removed; `what`
// names the file ("command file").
void removeStaleTemporaries(const std::string& path, const std::string& what,
                            std::chrono::seconds age, std::ostream& messages);

// A published file's place and how the last attempt to write it went.
struct PublishedFile {
    enum class Mode {
        Replacing,  // replaced in one step, the normal way
        InPlace,    // it cannot be replaced, but it may be rewritten in place
        Failing,    // could not be written at all
    };
    std::string path;
    std::string what;  // what messages call it: "command file", "status file"
    Mode mode = Mode::Replacing;
    std::string ownershipLost{};  // told once: what the last replacement could not keep
};

// Writes `content` to `file`: replaced in one step where it can be. Where it cannot (the folder
// refuses new files, the path cannot be renamed over, as a bind-mounted file; or a replacement
// could not keep the file's group, or owner as root) but the file itself is writable, it is
// rewritten in place instead, until replacing works again; a group or owner lost all the same
// is told once. Each change of mode is told on `messages` once, a failure with its reason;
// every call tries the normal way first. Returns whether the content was written.
bool publishFile(PublishedFile& file, const std::string& content, std::ostream& messages);

// "another program (process 4711)" for the process /proc/locks names as holding an flock on
// the file `fd` is open on, or "another program" where it names none (a lock taken in another
// namespace).
std::string flockHolder(int fd);

// The one writer of the files published in a folder. Programs started in the same folder take
// turns only by ending: the first holds the folder for its whole run.
struct FolderClaim {
    enum class State {
        Unclaimed,      // nobody asked: the files are written (tests, benchmarks)
        Held,           // this process is the folder's one writer
        HeldElsewhere,  // another process is: nothing is written in this run
        Unsure,         // the folder could not be locked: nothing is written until it can
    };
    State state = State::Unclaimed;
    int fd = -1;  // the folder itself, read-only, locked for the run
};

// Makes this process the one writer of the files published in the folder of `filePath`: takes
// an flock on a read-only descriptor of the folder itself, which needs no right to create files
// there and cannot be deleted or replaced from under the program, and which the kernel lets go
// of however the process ends. Where another process holds it, says once which (as far as
// /proc/locks tells) on behalf of `what` at `filePath`; where the folder cannot be locked, says
// once why. Either way nothing is written meanwhile (see mayPublish).
void claimFolder(FolderClaim& claim, const std::string& filePath, const std::string& what,
                 std::ostream& messages);

// Whether files may be written in the claimed folder now. An Unsure claim is tried again, and
// told once when it is held.
bool mayPublish(FolderClaim& claim, const std::string& filePath, const std::string& what,
                std::ostream& messages);
