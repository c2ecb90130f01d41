#pragma once
// Video4Linux capture devices by name: the node a camera option names, what is there, and the
// cameras a machine has. Linux only.

#include <string>
#include <vector>

// The device node a camera option names: a number N is /dev/videoN; a path, or a stable link
// such as /dev/v4l/by-id/usb-...-video-index0, is taken as it is (a link is followed each time
// it is opened, so it finds the camera under a new number after a replug).
std::string cameraNode(const std::string& device);

// Whether `device` is a camera number rather than a path.
bool isCameraNumber(const std::string& device);

// What is at a camera's node, in plain words, when it cannot be opened as a camera: "does not
// exist", "is not a video capture device (a metadata node of Integrated Camera)", or the system's
// reason; an empty string when it is a capture device (it may be busy, or fail to stream).
std::string whyNoCamera(const std::string& node);

// "/dev/video2, \"USB Camera\"": the node `node` leads to and the driver's name for the device
// there, with any control character escaped (see printable); the node alone where the driver
// cannot be asked.
std::string describeCamera(const std::string& node);

// A capture device as the driver describes it.
struct CaptureDevice {
    std::string node;                // /dev/video2
    std::string card;                // the driver's name for the device: "HD Pro Webcam C920"
    std::string busInfo;             // "usb-0000:00:14.0-2"
    std::vector<std::string> links;  // stable links that lead to it, by-id first, then by-path
};

// The capture devices among the nodes /dev/video*, in the order of their numbers (nodes that
// only carry metadata are left out), each with the links under /dev/v4l/by-id and by-path that
// lead to it.
std::vector<CaptureDevice> listCaptureDevices();

// One line per device: its node, its card name in quotes, and its links; e.g.
// "/dev/video2  \"HD Pro Webcam C920\"  /dev/v4l/by-id/usb-046d_HD_Pro_Webcam_C920-video-index0".
std::string formatCaptureDevices(const std::vector<CaptureDevice>& devices);
