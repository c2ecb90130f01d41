// Measures what a reader meets while the status file is rewritten in place (the fallback where
// the folder refuses new files): a writer rewrites it over and over, alternating two contents
// of different lengths as the frames' do, while a reader opens, reads and closes it as fast as
// it can. Prints how many reads found neither content whole (the new content followed by the
// end of the old), how long each rewrite takes (the most a read can be caught in it), and what
// that makes at the tracker's pace of one rewrite a frame.
//
//   in_place_reads [SECONDS [FOLDER]]      (default: 10 s, in the system's temporary folder)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/published_file.h"
#include "outputs/status_file.h"

namespace {

// A status file's content for frame `frame`: its length changes with the digits of the numbers.
std::string statusContent(long frame, int x) {
    StatusReport report;
    report.frame = frame;
    report.captured = FrameTime::now();
    report.periodMs = 300;
    report.frameSize = {640, 480};
    report.positions[Red] = {x, x};
    return formatStatusFile(report);
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const std::string path =
        (folder / ("in-place-" + std::to_string(::getpid()) + ".json")).string();
    // Two contents, the second shorter by a few bytes, as consecutive frames' may be.
    const std::string contents[2] = {statusContent(99999, 12345), statusContent(7, 8)};
    std::ofstream(path) << contents[0];

    std::atomic<bool> done{false};
    long reads = 0, mixed = 0;
    std::thread reader([&] {
        while (!done) {
            const std::string read = readWhole(path);
            ++reads;
            mixed += read != contents[0] && read != contents[1];
        }
    });
    std::vector<double> rewriteUs;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (long i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = rewriteInPlace(path, contents[i % 2]);
        rewriteUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (!error.empty()) {
            std::fprintf(stderr, "in_place_reads: %s\n", error.c_str());
            return 1;
        }
    }
    done = true;
    reader.join();
    std::filesystem::remove(path);
    std::sort(rewriteUs.begin(), rewriteUs.end());
    std::printf(
        "%zu rewrites in place, %ld reads: %ld found the new content with the old one's "
        "end (1 in %.0f)\n",
        rewriteUs.size(), reads, mixed, mixed ? double(reads) / mixed : 0.0);
    std::printf("a rewrite takes %.1f us (median), %.1f us (99th percentile), %.1f us (most)\n",
                rewriteUs[rewriteUs.size() / 2], rewriteUs[rewriteUs.size() * 99 / 100],
                rewriteUs.back());
    // The tracker rewrites once a frame: a read meets a rewrite only that share of the time.
    const double paceMs = 300;
    double total = 0;
    for (double us : rewriteUs) {
        total += us;
    }
    const double meets = total / rewriteUs.size() / (paceMs * 1000);
    std::printf(
        "at one rewrite every %.0f ms, a read meets one 1 in %.0f times, and finds a mix "
        "about 1 in %.0f times\n",
        paceMs, 1 / meets, mixed ? double(reads) / mixed / meets : 0.0);
}
