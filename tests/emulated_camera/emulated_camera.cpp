// Cameras in user space, for running the live tracker through OpenCV's own Video4Linux capture
// code where no camera (and no kernel module) can be had. Loaded with LD_PRELOAD, it answers
// the calls made on the cameras' device nodes as the uvcvideo driver does:
// - 320x240 BGR24 frames (EMULATED_CAMERA_SIZE=WxH), 30 a second (EMULATED_CAMERA_FPS), from
//   the moment streaming starts;
// - the buffers the capture asks for, filled in order while queued with the driver; a frame
//   that finds no buffer queued is dropped; a dequeue takes the oldest filled buffer;
// - each buffer stamped with its capture time on the monotonic clock;
// - controls, their menus and their automatics (see camera_model.h), on every descriptor open on
//   the camera, several at once.
// Which cameras there are: EMULATED_CAMERA_DEVICES names a file of lines "NODE PROFILE [SCENE]"
// (PROFILE plain, builtin, usb or metadata; SCENE a binary PPM image the camera sees), read at
// every open, so a test may renumber a camera as a replug does; a path is matched by where it
// leads, so a stable link to a node finds its camera. Without it there is one plain camera at
// /dev/video0, seeing EMULATED_CAMERA_SCENE or, without one, a green marker whose place tells the
// frame's number (x = 20 + 2 * (n % 100), y = 100, 16 pixels wide), so a report line tells which
// frame it came from.
// EMULATED_CAMERA_LOG names a file that gets one line "n ms" per frame captured (dropped or
// not), with its true capture time; one line "dequeued n waiting m" per frame handed to the
// program, with the newest frame still waiting behind it then (-1 for none); and one line per
// control read or set, "get NAME VALUE" or "set NAME VALUE". EMULATED_CAMERA_OFFSET="FROM:MS"
// stamps the frames captured from FROM ms after streaming first started on MS ms later than
// they were captured (a clock ahead, behind, or stamping the start of a frame).
// EMULATED_CAMERA_STALL="FROM:MS" captures no frame at all for MS ms from FROM ms after
// streaming first started, the device staying open. EMULATED_CAMERA_FREEZE="FROM:MS" hangs with
// its picture for MS ms from FROM ms after streaming first started: every frame is the last one
// captured before, byte for byte, stamped with its own fresh time. A wait for a frame (select)
// is cut short by a signal, with EINTR, as on a real camera's node. EMULATED_CAMERA_NOISE sets
// the sensor noise (see camera_model.h). While the file named by
// EMULATED_CAMERA_UNPLUGGED exists the cameras are unplugged: their nodes cannot be opened, and
// a streaming one fails with ENODEV; plugged back in, each comes back with its controls at their
// defaults, automatics on.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "camera_model.h"

namespace {

// The frame size: EMULATED_CAMERA_SIZE=WIDTHxHEIGHT, 320x240 unless set.
int sizeFromEnvironment(bool wantWidth) {
    int w = 320, h = 240;
    if (const char* size = std::getenv("EMULATED_CAMERA_SIZE")) {
        std::sscanf(size, "%dx%d", &w, &h);
    }
    return wantWidth ? w : h;
}
const int width = sizeFromEnvironment(true), height = sizeFromEnvironment(false);
const int bytesPerLine = width * 3;
const size_t frameBytes = size_t(bytesPerLine) * height;

// "FROM:MS" from the environment variable `name`, or nothing.
bool window(const char* name, double& from, double& ms) {
    const char* text = std::getenv(name);
    return text && std::sscanf(text, "%lf:%lf", &from, &ms) == 2;
}

double periodMs() {
    const char* fps = std::getenv("EMULATED_CAMERA_FPS");
    return 1000.0 / (fps ? std::atof(fps) : 30.0);
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool unplugged() {
    const char* path = std::getenv("EMULATED_CAMERA_UNPLUGGED");
    struct stat status {};
    return path && ::stat(path, &status) == 0;
}

double monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

struct Buffer {
    void* memory = nullptr;
    v4l2_buffer info{};
};

// One camera: what it is, and its stream.
struct Camera {
    Camera(const std::string& profile, const std::string& scene)
        : model(profile, scene, width, height) {
        if (::pipe2(wakeUp, O_NONBLOCK | O_CLOEXEC) != 0) {
            wakeUp[0] = wakeUp[1] = -1;
        }
    }
    int wakeUp[2];  // written at each frame captured, for a waiter to sleep on
    CameraModel model;
    std::vector<Buffer> buffers;
    std::deque<int> queued, filled;
    bool streaming = false;
    int streamFd = -1;  // the descriptor the buffers were asked for on
    std::thread producer;
    long number = 0;
    double firstStart = -1;  // when streaming first started, on the monotonic clock
};

// Everything is guarded by one mutex; waiters look for a filled buffer every few ms.
std::mutex mutex;
// The cameras and descriptors are never destroyed: other libraries' destructors still call
// munmap and close while the program exits, after this library's own statics would be gone.
auto& cameras = *new std::map<std::string, std::unique_ptr<Camera>>;  // by profile
auto& descriptors = *new std::map<int, Camera*>;  // every open descriptor's camera
bool unpluggedSeen = false;

// The log, with the mutex held.
void log(const std::string& line) {
    static FILE* file = [] {
        const char* path = std::getenv("EMULATED_CAMERA_LOG");
        return path ? std::fopen(path, "a") : nullptr;
    }();
    if (file) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fflush(file);
    }
}

void logControls(Camera& camera) {
    for (const std::string& line : camera.model.takeControlLog()) {
        log(line);
    }
}

// The camera whose node `path` leads to, made at its first open; null for a path that is no
// camera's.
Camera* cameraAt(const char* path) {
    char resolved[PATH_MAX];
    const std::string node = ::realpath(path, resolved) ? resolved : path;
    std::string profile, scene;
    if (const char* devices = std::getenv("EMULATED_CAMERA_DEVICES")) {
        std::ifstream table(devices);
        for (std::string line; std::getline(table, line);) {
            std::istringstream words(line);
            std::string at, kind, image;
            if (words >> at >> kind && at == node) {
                words >> image;
                profile = kind;
                scene = image;
            }
        }
    } else if (node == "/dev/video0") {
        profile = "plain";
        const char* image = std::getenv("EMULATED_CAMERA_SCENE");
        scene = image ? image : "";
    }
    if (profile.empty()) {
        return nullptr;
    }
    std::unique_ptr<Camera>& camera = cameras[profile];
    if (!camera) {
        camera = std::make_unique<Camera>(profile, scene);
    }
    return camera.get();
}

void produce(Camera* camera) {
    // Named, so a measure of the program's own processor time can leave the emulation out.
    ::pthread_setname_np(::pthread_self(), "emulated camera");
    double offsetFrom = 0, offsetMs = 0, stallFrom = 0, stallMs = 0;
    const bool offset = window("EMULATED_CAMERA_OFFSET", offsetFrom, offsetMs);
    const bool stall = window("EMULATED_CAMERA_STALL", stallFrom, stallMs);
    double freezeFrom = 0, freezeMs = 0;
    const bool freeze = window("EMULATED_CAMERA_FREEZE", freezeFrom, freezeMs);
    std::vector<unsigned char> lastPicture;  // the last one captured before a freeze
    const double period = periodMs();
    double next = monotonicMs() + period;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!camera->streaming) {
            break;
        }
        const double now = monotonicMs();
        if (now < next) {
            lock.unlock();
            ::usleep(static_cast<useconds_t>((next - now) * 1000));
            continue;
        }
        const double sinceStart = next - camera->firstStart;
        if (stall && sinceStart >= stallFrom && sinceStart < stallFrom + stallMs) {
            next += period;  // stalled: nothing captured
            continue;
        }
        const long number = camera->number++;
        if (!camera->queued.empty()) {
            const int index = camera->queued.front();
            camera->queued.pop_front();
            Buffer& buffer = camera->buffers[index];
            auto* pixels = static_cast<unsigned char*>(buffer.memory);
            const bool frozen = freeze && sinceStart >= freezeFrom &&
                                sinceStart < freezeFrom + freezeMs && !lastPicture.empty();
            if (frozen) {
                std::memcpy(pixels, lastPicture.data(), frameBytes);
            } else {
                camera->model.capture(pixels, number);
                if (freeze) {
                    lastPicture.assign(pixels, pixels + frameBytes);
                }
            }
            buffer.info.bytesused = frameBytes;
            buffer.info.sequence = static_cast<__u32>(number);
            const double stamp = next + (offset && sinceStart >= offsetFrom ? offsetMs : 0);
            buffer.info.timestamp.tv_sec = static_cast<long>(stamp / 1000);
            buffer.info.timestamp.tv_usec =
                static_cast<long>((stamp - buffer.info.timestamp.tv_sec * 1000.0) * 1000);
            buffer.info.flags = V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            camera->filled.push_back(index);
            const char frame = 1;
            [[maybe_unused]] const ssize_t woken =
                real<ssize_t (*)(int, const void*, size_t)>("write")(camera->wakeUp[1], &frame, 1);
        }
        char line[64];
        std::snprintf(line, sizeof line, "%ld %.3f", number, next);
        log(line);
        next += period;
    }
}

// Stops the camera's stream; the mutex is not held.
void stopStreaming(Camera& camera) {
    std::thread producer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        camera.streaming = false;
        producer.swap(camera.producer);
    }
    if (producer.joinable()) {
        producer.join();
    }
}

// Lets go of the buffers' memory; the mutex is held.
void releaseBuffers(Camera& camera) {
    for (Buffer& buffer : camera.buffers) {
        real<int (*)(void*, size_t)>("munmap")(buffer.memory, frameBytes);
    }
    camera.buffers.clear();
    camera.queued.clear();
    camera.filled.clear();
}

int fail(int error) {
    errno = error;
    return -1;
}

// Answers a request that returns 0 or an errno.
int answer(int error) {
    return error ? fail(error) : 0;
}

template <typename Text>
void fill(Text& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(sizeof field - 1, text.size()));
}

int queryCapability(Camera& camera, v4l2_capability* cap) {
    std::memset(cap, 0, sizeof *cap);
    fill(cap->driver, "uvcvideo");
    fill(cap->card, camera.model.card());
    fill(cap->bus_info, camera.model.busInfo());
    const __u32 caps = camera.model.capturesVideo() ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                                    : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    cap->capabilities = caps | V4L2_CAP_DEVICE_CAPS;
    cap->device_caps = caps;
    return 0;
}

int format(unsigned long request, v4l2_format* format) {
    if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        return fail(EINVAL);
    }
    if (request != VIDIOC_G_FMT && format->fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) {
        return fail(EINVAL);
    }
    format->fmt.pix.width = width;
    format->fmt.pix.height = height;
    format->fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format->fmt.pix.field = V4L2_FIELD_NONE;
    format->fmt.pix.bytesperline = bytesPerLine;
    format->fmt.pix.sizeimage = frameBytes;
    format->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    return 0;
}

int requestBuffers(Camera& camera, int fd, v4l2_requestbuffers* request) {
    if (request->memory != V4L2_MEMORY_MMAP) {
        return fail(EINVAL);
    }
    stopStreaming(camera);
    std::lock_guard<std::mutex> lock(mutex);
    releaseBuffers(camera);
    camera.streamFd = fd;
    for (unsigned i = 0; i < request->count; ++i) {
        Buffer buffer;
        buffer.memory = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(
            nullptr, frameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        buffer.info.index = i;
        buffer.info.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.info.memory = V4L2_MEMORY_MMAP;
        buffer.info.length = frameBytes;
        buffer.info.m.offset = i * 4096 * 64;
        camera.buffers.push_back(buffer);
    }
    return 0;
}

int streamIoctl(Camera& camera, unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF: {
            auto* info = static_cast<v4l2_buffer*>(arg);
            std::lock_guard<std::mutex> lock(mutex);
            if (info->index >= camera.buffers.size()) {
                return fail(EINVAL);
            }
            if (request == VIDIOC_QBUF) {
                camera.queued.push_back(static_cast<int>(info->index));
            }
            *info = camera.buffers[info->index].info;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* info = static_cast<v4l2_buffer*>(arg);
            std::lock_guard<std::mutex> lock(mutex);
            if (camera.filled.empty()) {
                return fail(EAGAIN);
            }
            const int index = camera.filled.front();
            camera.filled.pop_front();
            *info = camera.buffers[index].info;
            const long newest = camera.filled.empty()
                                    ? -1
                                    : long(camera.buffers[camera.filled.back()].info.sequence);
            log("dequeued " + std::to_string(info->sequence) + " waiting " +
                std::to_string(newest));
            return 0;
        }
        case VIDIOC_STREAMON: {
            std::lock_guard<std::mutex> lock(mutex);
            if (!camera.streaming) {
                camera.streaming = true;
                if (camera.firstStart < 0) {
                    camera.firstStart = monotonicMs();
                }
                camera.producer = std::thread(produce, &camera);
            }
            return 0;
        }
        case VIDIOC_STREAMOFF:
            stopStreaming(camera);
            return 0;
        default:
            return fail(EINVAL);
    }
}

int controlIoctl(Camera& camera, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mutex);
    int error = EINVAL;
    switch (request) {
        case VIDIOC_QUERYCTRL:
            error = camera.model.queryControl(*static_cast<v4l2_queryctrl*>(arg));
            break;
        case VIDIOC_QUERYMENU:
            error = camera.model.queryMenu(*static_cast<v4l2_querymenu*>(arg));
            break;
        case VIDIOC_G_CTRL: {
            auto* control = static_cast<v4l2_control*>(arg);
            error = camera.model.getControl(*control);
            v4l2_queryctrl query{};
            query.id = control->id;
            if (!error && camera.model.queryControl(query) == 0) {
                log("get " + std::string(reinterpret_cast<char*>(query.name)) + " " +
                    std::to_string(control->value));
            }
            break;
        }
        case VIDIOC_S_CTRL:
            error = camera.model.setControl(*static_cast<v4l2_control*>(arg));
            break;
        default:
            error = camera.model.extendedControls(request, *static_cast<v4l2_ext_controls*>(arg));
            break;
    }
    logControls(camera);
    return answer(error);
}

int deviceIoctl(Camera& camera, int fd, unsigned long request, void* arg) {
    if (unplugged()) {
        return fail(ENODEV);
    }
    switch (request) {
        case VIDIOC_QUERYCAP:
            return queryCapability(camera, static_cast<v4l2_capability*>(arg));
        case VIDIOC_QUERYCTRL:
        case VIDIOC_QUERYMENU:
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL:
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_TRY_EXT_CTRLS:
            return controlIoctl(camera, request, arg);
        default:
            break;
    }
    if (!camera.model.capturesVideo()) {
        return fail(ENOTTY);  // a metadata node: no picture formats or buffers
    }
    switch (request) {
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT:
            return format(request, static_cast<v4l2_format*>(arg));
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(arg);
            if (description->index != 0) {
                return fail(EINVAL);
            }
            description->pixelformat = V4L2_PIX_FMT_BGR24;
            fill(description->description, "BGR24");
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(arg);
            parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parm->parm.capture.timeperframe = {1, static_cast<__u32>(1000.0 / periodMs() + 0.5)};
            return 0;
        }
        case VIDIOC_REQBUFS:
            return requestBuffers(camera, fd, static_cast<v4l2_requestbuffers*>(arg));
        default:
            return streamIoctl(camera, request, arg);
    }
}

// Waits until a filled buffer is there, the camera is unplugged, or `timeoutMs` passes.
// Waits for a filled buffer: 1 when one is there (or the camera is unplugged), 0 at the
// timeout, -1 when a signal handled by the caller's thread cuts the wait short, as a signal cuts
// a select on a real camera's node short. The wait sleeps in the system's own poll on the
// camera's wake-up pipe, which the producer writes to at each frame and a signal interrupts;
// it looks at the plug every 100 ms.
int waitForFrame(Camera& camera, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex);
    while (camera.filled.empty() && !unplugged()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (timeoutMs >= 0 && left <= 0) {
            return 0;
        }
        lock.unlock();
        pollfd wake{camera.wakeUp[0], POLLIN, 0};
        const int slept = real<int (*)(pollfd*, nfds_t, int)>("poll")(
            &wake, 1, timeoutMs >= 0 ? static_cast<int>(std::min<long long>(left, 100)) : 100);
        const int error = errno;
        char drained[64];
        while (real<ssize_t (*)(int, void*, size_t)>("read")(camera.wakeUp[0], drained,
                                                             sizeof drained) > 0) {
        }
        lock.lock();
        if (slept < 0 && error == EINTR) {
            return -1;
        }
    }
    return 1;
}

Camera* cameraOf(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = descriptors.find(fd);
    return found == descriptors.end() ? nullptr : found->second;
}

// Opens a camera's node: a descriptor of /dev/null stands for it. A camera opened after it was
// unplugged comes back as a replugged camera does, its controls at their defaults.
int openCamera(Camera& camera, int flags) {
    if (unplugged()) {
        std::lock_guard<std::mutex> lock(mutex);
        unpluggedSeen = true;
        return fail(ENOENT);
    }
    const int fd = real<int (*)(const char*, int, ...)>("open")("/dev/null", flags & O_CLOEXEC);
    std::lock_guard<std::mutex> lock(mutex);
    if (unpluggedSeen) {
        for (auto& [profile, each] : cameras) {
            each->model.reset();
        }
        unpluggedSeen = false;
    }
    if (fd >= 0) {
        descriptors[fd] = &camera;
    }
    return fd;
}

// Opens an emulated camera's node, or anything else through the C library's `name`.
int openOrPass(const char* name, const char* path, int flags, va_list args) {
    if (path && std::strncmp(path, "/dev/", 5) == 0) {
        Camera* camera = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            camera = cameraAt(path);
        }
        if (camera) {
            return openCamera(*camera, flags);
        }
    }
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    return real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openOrPass("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openOrPass("open64", path, flags, args);
    va_end(args);
    return fd;
}

int close(int fd) {
    if (Camera* camera = fd >= 0 ? cameraOf(fd) : nullptr) {
        bool streamed = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            descriptors.erase(fd);
            streamed = camera->streamFd == fd;
        }
        if (streamed) {
            stopStreaming(*camera);
            std::lock_guard<std::mutex> lock(mutex);
            releaseBuffers(*camera);
            camera->streamFd = -1;
        }
    }
    return real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (Camera* camera = fd >= 0 ? cameraOf(fd) : nullptr) {
        return deviceIoctl(*camera, fd, request, arg);
    }
    return real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, arg);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (Camera* camera = fd >= 0 ? cameraOf(fd) : nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        for (Buffer& buffer : camera->buffers) {
            if (buffer.info.m.offset == offset) {
                return buffer.memory;
            }
        }
        errno = EINVAL;
        return MAP_FAILED;
    }
    return real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(address, length, protection,
                                                                        flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [profile, camera] : cameras) {
            for (Buffer& buffer : camera->buffers) {
                if (buffer.memory == address) {
                    return 0;  // the driver's memory: let go of when the buffers go
                }
            }
        }
    }
    return real<int (*)(void*, size_t)>("munmap")(address, length);
}

int select(int count, fd_set* readable, fd_set* writable, fd_set* failed, timeval* timeout) {
    Camera* camera = nullptr;
    int fd = -1;
    for (int i = 0; readable && i < count && !camera; ++i) {
        if (FD_ISSET(i, readable) && (camera = cameraOf(i))) {
            fd = i;
        }
    }
    if (camera) {
        const int timeoutMs =
            timeout ? static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000) : -1;
        const int ready = waitForFrame(*camera, timeoutMs);
        if (ready < 0) {
            return fail(EINTR);
        }
        FD_ZERO(readable);
        if (writable) {
            FD_ZERO(writable);
        }
        if (failed) {
            FD_ZERO(failed);
        }
        if (!ready) {
            return 0;
        }
        if (unplugged()) {
            return fail(ENODEV);
        }
        FD_SET(fd, readable);
        return 1;
    }
    return real<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select")(
        count, readable, writable, failed, timeout);
}

}  // extern "C"
