#include "capture/image_sequence.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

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

class ImageSequenceCapture : public Capture {
public:
    explicit ImageSequenceCapture(SequencePattern pattern) : pattern_(std::move(pattern)) {}
    bool open() override {
        // Numbered from the first of 0 to 4 that exists, as FFmpeg's reader numbers them.
        for (long first = 0; first <= 4; ++first) {
            if (exists(first)) {
                next_ = first;
                opened_ = true;
                return true;
            }
        }
        return false;
    }
    bool isOpened() const override { return opened_; }
    void release() override { opened_ = false; }
    bool ended() const override { return !opened_ || !exists(next_); }
    bool endIsKnown() const override { return true; }
    bool grab() override {
        grabbed_ = pattern_.fileName(next_++);
        return opened_ && exists(next_ - 1);
    }
    bool retrieve(cv::Mat& frame) override {
        frame = cv::imread(grabbed_, cv::IMREAD_COLOR);
        return !frame.empty();
    }
    double frameTimeMs() override { return -1; }
    double nowMs() override { return 0; }

private:
    bool exists(long index) const {
        struct stat status {};
        return ::stat(pattern_.fileName(index).c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }

    SequencePattern pattern_;
    bool opened_ = false;
    long next_ = 0;
    std::string grabbed_;
};

}  // namespace

std::unique_ptr<Capture> imageSequenceCapture(SequencePattern pattern) {
    return std::make_unique<ImageSequenceCapture>(std::move(pattern));
}
