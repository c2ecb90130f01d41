/*
 * The constructor gives this process its own mount namespace and lays an overlay over /dev whose
 * writable layers lie in a scratch directory; the node and link methods write through that
 * overlay.
 */
#include "private_dev.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

PrivateDev::PrivateDev() {
    const fs::path upper = layers_.path() / "upper", work = layers_.path() / "work";
    fs::create_directories(upper);
    fs::create_directories(work);
    const std::string options =
        "lowerdir=/dev,upperdir=" + upper.string() + ",workdir=" + work.string();
    // Making / private after unshare keeps the overlay mount from propagating back to the host's
    // mounts; on any failure ready_ stays false and problem_ carries errno's text.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) {
        problem_ = std::string("cannot mount a /dev of the test's own: ") + std::strerror(errno) +
                   " (needs root)";
        return;
    }
    ready_ = true;
}

PrivateDev::~PrivateDev() {
    if (ready_) {
        ::umount2("/dev", MNT_DETACH);
    }
}

void PrivateDev::addNode(int number) {
    const std::string node = "/dev/video" + std::to_string(number);
    ::mknod(node.c_str(), S_IFCHR | 0660, makedev(81, number));
}

void PrivateDev::removeNode(int number) {
    fs::remove("/dev/video" + std::to_string(number));
}

void PrivateDev::link(const std::string& folder, const std::string& name, int number) {
    const fs::path at = fs::path("/dev/v4l") / folder / name;
    fs::create_directories(at.parent_path());
    // create_symlink fails on a path that already exists, hence the remove first.
    fs::remove(at);
    fs::create_symlink("../../video" + std::to_string(number), at);
}
