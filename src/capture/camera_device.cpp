/*
 * Finds and describes Video4Linux capture nodes by asking the driver with VIDIOC_QUERYCAP on a
 * descriptor opened only for that question. whyNoCamera narrows down a node that failed: first
 * stat, then the capability query, then the capture bits. listCaptureDevices scans /dev for videoN
 * names and sorts them by number. It keeps only capture nodes and adds the stable links whose
 * resolved path is the node. Text from the driver's fixed-size fields is cut at its first zero and
 * passed through printable before it is shown.
 */
#include "capture/camera_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/printable.h"

namespace {

// What the driver says of the device at `node`: its capabilities, or nothing where it cannot be
// asked (and errno says why).
std::optional<v4l2_capability> queryCapability(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    v4l2_capability capability{};
    const bool asked = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    // errno is saved across close, so that close cannot overwrite the ioctl's reason, which
    // whyNoCamera reports.
    const int error = errno;
    ::close(fd);
    errno = error;
    return asked ? std::optional<v4l2_capability>(capability) : std::nullopt;
}

bool capturesVideo(const v4l2_capability& capability) {
    // Where V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone, while capabilities
    // describes the whole device. Reading device_caps keeps a camera's metadata node from passing
    // as a capture node.
    const __u32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                        : capability.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::string text(const __u8* field, size_t size) {
    const char* chars = reinterpret_cast<const char*>(field);
    return std::string(chars, strnlen(chars, size));
}

// The number of a node named videoN, or -1.
long nodeNumber(const std::string& name) {
    // For example, "video12" gives 12, while "video", "video0a" and "videodev" give -1; rfind from
    // position 0 tests the prefix.
    if (name.rfind("video", 0) != 0 || name.size() == 5 ||
        name.find_first_not_of("0123456789", 5) != std::string::npos) {
        return -1;
    }
    return std::strtol(name.c_str() + 5, nullptr, 10);
}

// The entries of `folder` whose real path is `node`, as full paths, sorted.
std::vector<std::string> linksTo(const std::string& folder, const std::string& node) {
    std::vector<std::string> links;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        return links;
    }
    char real[PATH_MAX];
    while (const dirent* entry = ::readdir(listing)) {
        const std::string path = folder + "/" + entry->d_name;
        // Names starting with a dot are skipped. realpath follows the link, and the result is
        // compared as a string, so `node` must be given in its resolved form.
        if (entry->d_name[0] != '.' && ::realpath(path.c_str(), real) && node == real) {
            links.push_back(path);
        }
    }
    ::closedir(listing);
    std::sort(links.begin(), links.end());
    return links;
}

}  // namespace

bool isCameraNumber(const std::string& device) {
    // At most nine digits, so std::stol in cameraNode cannot overflow; "007" becomes /dev/video7.
    return !device.empty() && device.size() < 10 &&
           device.find_first_not_of("0123456789") == std::string::npos;
}

std::string cameraNode(const std::string& device) {
    return isCameraNumber(device) ? "/dev/video" + std::to_string(std::stol(device)) : device;
}

std::string whyNoCamera(const std::string& node) {
    struct stat status {};
    if (::stat(node.c_str(), &status) != 0) {
        return errno == ENOENT ? "does not exist" : std::strerror(errno);
    }
    if (!S_ISCHR(status.st_mode)) {
        return "is not a device";
    }
    const std::optional<v4l2_capability> capability = queryCapability(node);
    if (!capability) {
        // ENOTTY means the node does not understand the capability request: a character device,
        // but not a video one.
        return errno == ENOTTY ? "is not a video device" : std::strerror(errno);
    }
    if (!capturesVideo(*capability)) {
        return "is not a video capture device (a node of \"" +
               printable(text(capability->card, sizeof capability->card)) +
               "\" that carries no pictures)";
    }
    return "";
}

std::vector<CaptureDevice> listCaptureDevices() {
    std::vector<std::pair<long, std::string>> nodes;
    if (DIR* dev = ::opendir("/dev")) {
        while (const dirent* entry = ::readdir(dev)) {
            const long number = nodeNumber(entry->d_name);
            if (number >= 0) {
                nodes.emplace_back(number, std::string("/dev/") + entry->d_name);
            }
        }
        ::closedir(dev);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<CaptureDevice> devices;
    for (const auto& [number, node] : nodes) {
        struct stat status {};
        // Only character devices are opened to be asked.
        const std::optional<v4l2_capability> capability =
            ::stat(node.c_str(), &status) == 0 && S_ISCHR(status.st_mode) ? queryCapability(node)
                                                                          : std::nullopt;
        if (!capability || !capturesVideo(*capability)) {
            continue;
        }
        // by-id links come first and then by-path, each group sorted by linksTo.
        CaptureDevice device{node, text(capability->card, sizeof capability->card),
                             text(capability->bus_info, sizeof capability->bus_info),
                             linksTo("/dev/v4l/by-id", node)};
        for (const std::string& link : linksTo("/dev/v4l/by-path", node)) {
            device.links.push_back(link);
        }
        devices.push_back(device);
    }
    return devices;
}

std::string describeCamera(const std::string& node) {
    char real[PATH_MAX];
    // A stable link resolves to the videoN node it leads to now, so after a replug the line names
    // the new node; a path that cannot be resolved is shown as given.
    const std::string device = ::realpath(node.c_str(), real) ? real : node;
    const std::optional<v4l2_capability> capability = queryCapability(device);
    return printable(device) +
           (capability ? ", \"" + printable(text(capability->card, sizeof capability->card)) + "\""
                       : "");
}

std::string formatCaptureDevices(const std::vector<CaptureDevice>& devices) {
    std::string lines;
    for (const CaptureDevice& device : devices) {
        lines += printable(device.node) + "  \"" + printable(device.card) + "\"";
        for (const std::string& link : device.links) {
            lines += "  " + printable(link);
        }
        lines += '\n';
    }
    return lines;
}
