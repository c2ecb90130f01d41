#pragma once
// A /dev of the test process's own, for cameras that come and go: the system's /dev seen through
// an overlay, mounted in a mount namespace of this process (and of the programs it starts)
// alone, where camera nodes and their stable links can be made, removed and renumbered as a
// replug does, and the machine's own /dev is never touched. Needs root (CI runs as root).

#include <string>

#include "test_support.h"

class PrivateDev {
public:
    PrivateDev();
    ~PrivateDev();
    PrivateDev(const PrivateDev&) = delete;
    PrivateDev& operator=(const PrivateDev&) = delete;

    // Whether the overlay is in place; without it the test is to be skipped.
    bool ready() const { return ready_; }
    // What stands in the way, when not ready.
    const std::string& problem() const { return problem_; }

    // Makes or removes the node /dev/videoN (a character device of the video major number; the
    // emulated camera answers its requests).
    void addNode(int number);
    void removeNode(int number);
    // Points the stable link /dev/v4l/FOLDER/NAME at /dev/videoN, as udev does, replacing any.
    void link(const std::string& folder, const std::string& name, int number);

private:
    ScratchDirectory layers_;
    bool ready_ = false;
    std::string problem_;
};
