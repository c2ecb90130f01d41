// How a published file is written where the normal replacement cannot be used: a full disk, a
// path that cannot be renamed over, and the one-writer lock on the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "outputs/command_file.h"
#include "outputs/published_file.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Takes every page of the file system as soon as one is free, as another program filling the
// disk does, until stopped.
class DiskHog {
public:
    explicit DiskHog(const fs::path& file)
        : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)),
          thread_([this] {
              const std::string page(4096, 'x');
              while (!stop_) {
                  if (::write(fd_, page.data(), page.size()) < 0) {
                      std::this_thread::yield();
                  }
              }
          }) {}
    ~DiskHog() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // Waits until the disk is full.
    void fill() {
        const std::string page(4096, 'x');
        while (::write(fd_, page.data(), page.size()) > 0) {
        }
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string commands(int n) {
    return formatCommandFile({100 + n * 37, 200 - n * 5}, {n, -n * 1000}, {n * 9, 4});
}

// The first four lines of `text`, or "" when it has fewer.
std::string firstFourLines(const std::string& text) {
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        at = text.find('\n', at);
        if (at == std::string::npos) {
            return "";
        }
        ++at;
    }
    return text.substr(0, at);
}

// A full disk, with another program taking every page freed: the replacement fails, the file
// is rewritten in place, and a reader never finds it empty or without four complete lines.
TEST(PublishedFileOnAFullDisk, IsRewrittenInPlaceAndNeverSeenEmptyOrPartial) {
    ScratchDirectory scratch;
    SmallFileSystem disk(scratch.path() / "disk", "size=64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    CommandFile file((scratch.path() / "disk" / "wheelchair_commands.txt").string());
    std::ostringstream messages;
    ASSERT_TRUE(publishFile(file, commands(0), messages));
    DiskHog hog(scratch.path() / "disk" / "hog");
    hog.fill();

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, empty{0}, partial{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = readFile(file.path);
            ++reads;
            if (seen.empty()) {
                ++empty;
                continue;
            }
            // Four whole lines of one of the sets written come first.
            bool known = false;
            for (int n = 0; n < 10 && !known; ++n) {
                known = firstFourLines(seen) == commands(n);
            }
            partial += known ? 0 : 1;
        }
    });
    for (int write = 0; write < 2000; ++write) {
        publishFile(file, commands(write % 10), messages);
    }
    done = true;
    reader.join();
    EXPECT_EQ(empty, 0) << "of " << reads << " reads";
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    EXPECT_EQ(file.mode, PublishedFile::Mode::InPlace) << messages.str();
    EXPECT_EQ(readFile(file.path), commands(1999 % 10));
    EXPECT_EQ(messages.str().rfind("Cannot replace the command file " + file.path, 0), 0u)
        << messages.str();
    EXPECT_NE(messages.str().find("No space left on device); rewriting it in place instead.\n"),
              std::string::npos)
        << messages.str();
}

// Content that needs more room than the full disk has: the file keeps its old content and its
// old time, so the reader sees it go stale, and the failure is told once.
TEST(PublishedFileOnAFullDisk, ContentThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
    ScratchDirectory scratch;
    SmallFileSystem disk(scratch.path() / "disk", "size=64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    const fs::path path = scratch.path() / "disk" / "status";
    const std::string old(4000, 'o');
    { std::ofstream(path) << old; }
    const auto stamp = fs::last_write_time(path);
    DiskHog hog(scratch.path() / "disk" / "hog");
    hog.fill();
    PublishedFile file{path.string(), "status file"};
    std::ostringstream messages;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(publishFile(file, std::string(9000, 'n'), messages));
    }
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(fs::last_write_time(path), stamp);
    const std::string told = messages.str();
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("left as it was"), std::string::npos) << told;
}

// A file bind-mounted at the path cannot be renamed over (EBUSY): it is rewritten in place,
// which reaches the mounted file, and that is told once.
TEST(PublishedFileThatCannotBeRenamedOver, IsRewrittenInPlace) {
    ScratchDirectory scratch;
    const fs::path source = scratch.path() / "outside";
    const fs::path path = scratch.path() / "wheelchair_commands.txt";
    { std::ofstream(source) << "prepared\n"; }
    { std::ofstream(path) << ""; }
    if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here (needs root)";
    }
    CommandFile file(path.string());
    std::ostringstream messages;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(publishFile(file, commands(i), messages));
    }
    EXPECT_EQ(readFile(source), commands(2));
    ::umount2(path.c_str(), MNT_DETACH);
    EXPECT_EQ(file.mode, PublishedFile::Mode::InPlace);
    EXPECT_EQ(messages.str(), "Cannot replace the command file " + path.string() +
                                  " (cannot rename the new file into place: Device or resource "
                                  "busy); rewriting it in place instead.\n");
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        EXPECT_TRUE(entry.path() == source || entry.path() == path) << "left behind: " << entry;
    }
}

// The folder's lock has no file of its own that could be deleted or replaced: a second claim
// is refused whatever lies beside the file, and names the holder; a folder that cannot be
// opened gives no claim, and nothing may be written until it can.
TEST(FolderClaim, OneHolderWhateverLiesBesideTheFile) {
    ScratchDirectory scratch;
    const std::string path = (scratch.path() / "wheelchair_commands.txt").string();
    std::ostringstream messages;
    FolderClaim first;
    claimFolder(first, path, "command file", messages);
    ASSERT_EQ(first.state, FolderClaim::State::Held) << messages.str();
    EXPECT_TRUE(mayPublish(first, path, "command file", messages));

    // What an older lock file's place might hold: nothing, a directory, a dangling link.
    fs::create_directory(scratch.path() / ".wheelchair_commands.txt.lock");
    fs::create_symlink(scratch.path() / "nowhere", scratch.path() / ".lock");
    FolderClaim second;
    claimFolder(second, path, "command file", messages);
    EXPECT_EQ(second.state, FolderClaim::State::HeldElsewhere);
    EXPECT_FALSE(mayPublish(second, path, "command file", messages));
    EXPECT_EQ(messages.str(), "The command file " + path +
                                  " is written by another program (process " +
                                  std::to_string(::getpid()) +
                                  "); this one will not write it while it runs. Windows, lines "
                                  "and ranges go on as usual.\n");

    // Let go of (the process ends), the folder can be claimed again.
    ::close(first.fd);
    FolderClaim third;
    claimFolder(third, path, "command file", messages);
    EXPECT_EQ(third.state, FolderClaim::State::Held);
    ::close(third.fd);
}

TEST(FolderClaim, AFolderThatCannotBeOpenedIsClaimedOnceItCanBe) {
    ScratchDirectory scratch;
    const fs::path folder = scratch.path() / "later";
    const std::string path = (folder / "wheelchair_commands.txt").string();
    std::ostringstream messages;
    FolderClaim claim;
    claimFolder(claim, path, "command file", messages);
    EXPECT_EQ(claim.state, FolderClaim::State::Unsure);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(mayPublish(claim, path, "command file", messages));
    }
    fs::create_directory(folder);
    EXPECT_TRUE(mayPublish(claim, path, "command file", messages));
    EXPECT_EQ(messages.str(), "Cannot make sure no other program writes the command file " + path +
                                  " (cannot open its folder " + folder.string() +
                                  "/ to lock it: No such file or directory); it is not written "
                                  "until that can be made sure.\n"
                                  "The command file " +
                                  path +
                                  " has this program as its one writer now, and is written.\n");
    ::close(claim.fd);
}

}  // namespace
