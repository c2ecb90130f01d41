#include "capture/image_sequence.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <iterator>
#include <map>

#include <opencv2/imgcodecs.hpp>

std::string SequencePattern::fileName(long index) const {
    const std::string digits = std::to_string(index);
    const std::string::size_type padding =
        digits.size() < static_cast<std::string::size_type>(width) ? width - digits.size() : 0;
    return before + std::string(padding, '0') + digits + after;
}

std::optional<SequencePattern> parseSequencePattern(const std::string& path) {
    SequencePattern pattern;
    std::string* part = &pattern.before;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            *part += path[i];
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        std::string::size_type end = i + 1;
        while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) {
            ++end;
        }
        if (part != &pattern.before || end >= path.size() || path[end] != 'd' || end - i > 6) {
            return std::nullopt;  // a second conversion, or anything but %d or %0Nd
        }
        pattern.width = std::atoi(path.substr(i + 1, end - i - 1).c_str());
        if (pattern.width > maxSequenceWidth) {
            return std::nullopt;  // longer than any path
        }
        part = &pattern.after;
        i = end;
    }
    if (part != &pattern.after) {
        return std::nullopt;
    }
    return pattern;
}

namespace {

// A recording made of image files, one per frame, the frame of each number from `first` on
// named by `files`; the frames end at the first number it names no file for (or no regular
// file, for a sequence). Frames ahead may be decoded on threads of their own (readAhead).
class ImageFilesCapture : public Capture {
public:
    ImageFilesCapture(FileOfFrame files, long lastFirst, std::vector<RecordedFrame> recorded)
        : files_(std::move(files)), lastFirst_(lastFirst), recorded_(std::move(recorded)) {}
    ~ImageFilesCapture() override { release(); }
    void readAhead(int frames) override { ahead_ = std::max(0, frames); }
    // From the first number up to lastFirst_ that names a file, looked for at every open.
    bool open() override {
        for (long first = 0; first <= lastFirst_ && !opened_; ++first) {
            next_ = first;
            opened_ = exists(first);
        }
        return opened_;
    }
    bool isOpened() const override { return opened_; }
    void release() override {
        opened_ = false;
        decoding_.clear();  // each waits for its decoding to end
    }
    bool ended() const override { return !opened_ || !exists(next_); }
    bool endIsKnown() const override { return true; }
    bool grab() override {
        grabbed_ = next_++;
        return opened_ && exists(grabbed_);
    }
    bool retrieve(cv::Mat& frame) override {
        const auto ahead = decoding_.find(grabbed_);
        if (ahead != decoding_.end()) {
            frame = ahead->second.get();
            decoding_.erase(decoding_.begin(), std::next(ahead));
        } else {
            decoding_.clear();
            frame = decode(*files_(grabbed_));
        }
        startDecodingAhead();
        return !frame.empty();
    }
    double frameTimeMs() override { return -1; }
    double nowMs() override { return 0; }
    std::optional<RecordedFrame> recordedFrame() const override {
        return grabbed_ >= 0 && grabbed_ < static_cast<long>(recorded_.size())
                   ? std::optional(recorded_[grabbed_])
                   : std::nullopt;
    }

private:
    static cv::Mat decode(const std::string& file) { return cv::imread(file, cv::IMREAD_COLOR); }

    // The next frames' files decoded meanwhile, each on a thread of its own.
    void startDecodingAhead() {
        for (long index = grabbed_ + 1; index <= grabbed_ + ahead_ && exists(index); ++index) {
            if (!decoding_.count(index)) {
                decoding_.emplace(index, std::async(std::launch::async, decode, *files_(index)));
            }
        }
    }

    bool exists(long index) const { return files_(index).has_value(); }

    FileOfFrame files_;
    long lastFirst_;
    std::vector<RecordedFrame> recorded_;
    bool opened_ = false;
    long next_ = 0;
    long grabbed_ = -1;
    int ahead_ = 0;
    std::map<long, std::future<cv::Mat>> decoding_;
};

}  // namespace

std::unique_ptr<Capture> imageFilesCapture(FileOfFrame files, long lastFirst,
                                           std::vector<RecordedFrame> recorded) {
    return std::make_unique<ImageFilesCapture>(std::move(files), lastFirst, std::move(recorded));
}

std::unique_ptr<Capture> imageSequenceCapture(SequencePattern pattern) {
    const auto fileOf = [pattern](long index) -> std::optional<std::string> {
        struct stat status {};
        const std::string file = pattern.fileName(index);
        return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? std::optional(file)
                                                                             : std::nullopt;
    };
    // Numbered from the first of 0 to 4 that exists, as FFmpeg's reader numbers them.
    return imageFilesCapture(fileOf, 4, {});
}
