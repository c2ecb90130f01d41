/*
 * Starts the programs under test and prepares what they read and what the tests expect of them.
 * Child forks and execs in its constructor; running and waitFor reap through reap, which records
 * the exit once, and the destructor kills and reaps what still runs. Recordings are numbered PNGs
 * whose printf pattern goes to the replay, and the expected report lines and command files come
 * from the same markers. The display helpers list window titles through xdotool and poll until the
 * wanted ones show.
 */
#include "programs.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "outputs/command_file.h"
#include "outputs/report_line.h"

namespace fs = std::filesystem;

extern char** environ;

Child::Child(const Launch& launch)
    : out_(launch.directory / "stdout"), err_(launch.directory / "stderr") {
    // Everything the child needs is prepared here: after fork it only makes system calls.
    std::vector<std::string> environment;
    // Inherited settings are kept unless the launch names that variable, so one entry can replace
    // an inherited value or, with nullopt, remove it altogether.
    for (char** entry = environ; *entry; ++entry) {
        const std::string setting = *entry;
        const std::string name = setting.substr(0, setting.find('='));
        if (launch.environment.count(name) == 0) {
            environment.push_back(setting);
        }
    }
    for (const auto& [name, value] : launch.environment) {
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> args, envp;
    for (const std::string& arg : launch.argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& setting : environment) {
        envp.push_back(const_cast<char*>(setting.c_str()));
    }
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Both files are opened even when descriptors are given; exit 127 marks a failure to set
        // up before the program ran.
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int stdoutTarget = launch.stdoutFd >= 0 ? launch.stdoutFd : out;
        const int stderrTarget = launch.stderrFd >= 0 ? launch.stderrFd : err;
        if (out < 0 || err < 0 || ::dup2(stdoutTarget, 1) < 0 || ::dup2(stderrTarget, 2) < 0 ||
            ::chdir(launch.directory.c_str()) != 0) {
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        // A given descriptor above 2 is closed once duplicated, so the program holds it only as 1
        // or 2; one of 0 to 2 stays open, as closing it could undo the dup2.
        for (int fd : {launch.stdoutFd, launch.stderrFd}) {
            if (fd > 2) {
                ::close(fd);
            }
        }
        // These are closed after the dup2 calls, so a test can start the program with a standard
        // descriptor missing.
        for (int fd : launch.closedFds) {
            ::close(fd);
        }
        if (launch.umask) {
            ::umask(*launch.umask);
        }
        // Groups, then group, then user: once the uid leaves root the other two calls would be
        // refused; 126 tells this failure apart from 127.
        if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 ||
                            ::setuid(*launch.user) != 0)) {
            ::_exit(126);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
}

// Killing and then waiting leaves no running program or unreaped process behind a failed test.
Child::~Child() {
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// exited_ makes the pid be waited for once only; status_ then holds what waitpid reported for
// every later query.
bool Child::reap(int options) {
    if (!exited_ && ::waitpid(pid_, &status_, options) == pid_) {
        exited_ = true;
    }
    return exited_;
}

bool Child::running() {
    return !reap(WNOHANG);
}

// Polls every 10 ms; a program ended by SIGTERM (15) gives 128 + 15 = 143.
int Child::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

// After reaping, the pid may name another process, so no signal is sent then.
void Child::signal(int signo) {
    if (!exited_) {
        ::kill(pid_, signo);
    }
}

std::string Child::out() const {
    return readFile(out_);
}

std::string Child::err() const {
    return readFile(err_);
}

// The static directory and map last for the whole test process; copies[program] inserts before
// size() is read, so the first program lands in folder 1, the second in folder 2.
std::string programForEveryone(const std::string& program) {
    static ScratchDirectory shared;
    static std::map<std::string, std::string> copies;
    auto& copy = copies[program];
    if (copy.empty()) {
        // mkdtemp makes the directory 0700, which would keep other users out of every copy.
        fs::permissions(shared.path(), fs::perms(0755));
        const fs::path folder = shared.path() / std::to_string(copies.size());
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0755));
        const fs::path target = folder / fs::path(program).filename();
        fs::copy_file(program, target);
        fs::permissions(target, fs::perms(0755));
        copy = target.string();
    }
    return copy;
}

// Names run 0000.png, 0001.png and on, matching the %04d pattern returned; a failed write throws
// rather than leave a gap in the sequence.
std::string writeRecording(const fs::path& directory, const std::vector<cv::Mat>& frames) {
    fs::create_directories(directory);
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu.png", i);
        if (!cv::imwrite((directory / name).string(), frames[i])) {
            throw std::runtime_error("cannot write a recording frame");
        }
    }
    return (directory / "%04d.png").string();
}

std::string writeStillRecording(const fs::path& directory, const cv::Mat& scene, int count) {
    // With count 1 or less only 0000.png exists.
    const std::string pattern = writeRecording(directory, {scene});
    // The same bytes under every name: hard links cost nothing.
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.png", i);
        fs::create_hard_link(directory / "0000.png", directory / name);
    }
    return pattern;
}

namespace {

// Order green, red, blue: the report line and the command file take entries 0, 1 and 2 in that
// order.
const SceneMarker stillMarkers[] = {
    {Green, {150, 120}, 14}, {Red, {40, 30}, 12}, {Blue, {250, 190}, 16}};

}  // namespace

cv::Mat stillScene() {
    return drawScene({320, 240}, {std::begin(stillMarkers), std::end(stillMarkers)}, 5);
}

std::string stillReportLine() {
    return formatPositionReport(expectedCenter(stillMarkers[0]), expectedCenter(stillMarkers[1]),
                                expectedCenter(stillMarkers[2]));
}

std::string stillCommandFile() {
    return formatCommandFile(expectedCenter(stillMarkers[0]), expectedCenter(stillMarkers[1]),
                             expectedCenter(stillMarkers[2]));
}

// Seconds and nanoseconds from st_mtim keep two writes within the same second apart.
std::chrono::system_clock::time_point modificationTime(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

namespace {

// Each color's entry ends at its center in the latest of frames 0 to upTo-1 that shows it; a color
// shown in none keeps what last held.
void demoPositions(int upTo, MarkerPosition (&last)[markerColorCount]) {
    for (int i = 0; i < upTo; ++i) {
        for (const SceneMarker& marker : demoMarkers(i)) {
            last[marker.color] = expectedCenter(marker);
        }
    }
}

}  // namespace

std::string writeDemoRecording(const fs::path& directory, int frames) {
    std::vector<cv::Mat> images;
    for (int i = 0; i < frames; ++i) {
        images.push_back(drawScene(demoFrameSize, demoMarkers(i)));
    }
    return writeRecording(directory, images);
}

// Line i replays frames 0 to i-1 afresh, so it gives each color's last-seen center as of frame
// i-1, one line per frame.
std::string demoReport(int frames) {
    std::string report;
    for (int i = 1; i <= frames; ++i) {
        MarkerPosition last[markerColorCount];
        demoPositions(i, last);
        report += formatPositionReport(last[Green], last[Red], last[Blue]);
    }
    return report;
}

std::string demoCommandFile(int frames) {
    MarkerPosition last[markerColorCount];
    demoPositions(frames, last);
    return formatCommandFile(last[Green], last[Red], last[Blue]);
}

std::string tableMessage(const std::string& reason, const HsvRange (&table)[markerColorCount]) {
    std::string message = reason + ". The color ranges as they stood:\n";
    for (MarkerColor color : {Green, Red, Blue}) {
        const HsvRange& r = table[color];
        message += std::string(markerColorName(color)) + ": H_MIN " + std::to_string(r.hMin) +
                   " H_MAX " + std::to_string(r.hMax) + " S_MIN " + std::to_string(r.sMin) +
                   " S_MAX " + std::to_string(r.sMax) + " V_MIN " + std::to_string(r.vMin) +
                   " V_MAX " + std::to_string(r.vMax) + "\n";
    }
    return message;
}

// Returns empty when popen fails; the command's exit status is dropped by pclose.
std::string shellOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    return output;
}

// splitLines keeps each line's '\n', which substr cuts off; a multiset, so a title shown twice is
// counted twice.
std::multiset<std::string> windowTitles() {
    std::multiset<std::string> titles;
    const std::string listing = shellOutput(
        "for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do "
        "xdotool getwindowname $id 2>/dev/null; done");
    for (const std::string& line : splitLines(listing)) {
        titles.insert(line.substr(0, line.size() - 1));
    }
    return titles;
}

// An ended child stops the polling at once, and the final running() then turns that into false.
bool waitForWindows(Child& child, const std::set<std::string>& wanted) {
    return eventually(
               [&] {
                   if (!child.running()) {
                       return true;
                   }
                   const std::multiset<std::string> seen = windowTitles();
                   for (const std::string& title : wanted) {
                       // Exactly one: a second window of the same title counts as not ready.
                       if (seen.count(title) != 1) {
                           return false;
                       }
                   }
                   return true;
               },
               std::chrono::seconds(30)) &&
           child.running();
}

const std::set<std::string> panelTitles = {"trackbars green", "trackbars red", "trackbars blue"};
const std::set<std::string> displayTitles = {"green_threshold", "red_threshold", "blue_threshold",
                                             "camera_feed"};
const std::set<std::string> allTitles = {"trackbars green", "trackbars red", "trackbars blue",
                                         "green_threshold", "red_threshold", "blue_threshold",
                                         "camera_feed"};
