/*
 * Runs file-writing jobs in order on one detached thread, fed by a bounded queue that the owner
 * and the thread share through a shared pointer, so the thread may outlive the owner. offer adds a
 * job under the mutex and wakes the thread. The thread runs each job with the mutex released, and
 * marks itself busy meanwhile so idle stays false until that job is done. finish sets ending,
 * after which offer and full refuse every job, then waits a bounded time for the queue to drain.
 */
#include "outputs/background_writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct BackgroundWriter::Queue {
    explicit Queue(size_t capacity) : capacity(capacity) {}
    const size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool ending = false;
    bool idle() const { return jobs.empty() && !busy; }  // with the mutex held
};

BackgroundWriter::BackgroundWriter(size_t capacity, bool yielding)
    : queue_(std::make_shared<Queue>(capacity)) {
    std::thread([queue = queue_, yielding] {
        if (yielding) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        }
        std::unique_lock<std::mutex> lock(queue->mutex);
        for (;;) {
            queue->changed.wait(lock, [&] { return queue->ending || !queue->jobs.empty(); });
            // Woken with nothing queued means ending was set; jobs still queued when ending was
            // set are done first.
            if (queue->jobs.empty()) {
                return;
            }
            std::function<void()> job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            queue->busy = true;
            // Released so offer, full and idle are not held up while a job writes.
            lock.unlock();
            job();
            lock.lock();
            queue->busy = false;
            // Wakes finish, which waits for idle.
            queue->changed.notify_all();
        }
    }).detach();
}

BackgroundWriter::~BackgroundWriter() {
    finish();
}

size_t BackgroundWriter::finish() {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    queue_->ending = true;
    queue_->changed.notify_all();
    // What is queued is done, unless the disk holds it up longer than a stop may wait.
    if (queue_->changed.wait_for(lock, finishWithin, [&] { return queue_->idle(); })) {
        return 0;
    }
    // The jobs cleared here never run; the one under way, if any, keeps running on the thread.
    const size_t undone = queue_->jobs.size();
    queue_->jobs.clear();
    return undone;
}

bool BackgroundWriter::full() const {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->ending || queue_->jobs.size() >= queue_->capacity;
}

bool BackgroundWriter::idle() const {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->idle();
}

bool BackgroundWriter::offer(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->ending || queue_->jobs.size() >= queue_->capacity) {
        return false;
    }
    queue_->jobs.push_back(std::move(job));
    queue_->changed.notify_all();
    return true;
}
