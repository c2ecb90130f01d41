#pragma once
// Work that writes files, done on a thread of its own so that nothing it writes makes the loop
// wait: a bounded queue of jobs, which refuses a job when it is full rather than wait.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class BackgroundWriter {
public:
    // A queue of at most `capacity` jobs waiting, and a thread that does them in order; with
    // `yielding`, a thread of low priority (nice 10), that gives way to the tracking's threads.
    explicit BackgroundWriter(size_t capacity, bool yielding = false);
    // Finishes (see finish), then lets the thread go: a stop must not wait on a disk that hangs.
    // A job must therefore own what it uses.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues `job`; false, with nothing queued, when the queue is full.
    bool offer(std::function<void()> job);
    // Whether a job offered now would be refused.
    bool full() const;
    // Whether every job offered so far is done.
    bool idle() const;

    // Does the jobs queued, for up to finishWithin, and takes no more. Returns how many it had
    // to leave undone (the one under way, if any, may still be done).
    size_t finish();

    static constexpr std::chrono::milliseconds finishWithin{1000};

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;  // shared with the thread, which may outlive this
};
