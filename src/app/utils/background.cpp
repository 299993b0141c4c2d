/*
 * Runs jobs away from the calling thread. Pool sizes and winds down a thread pool, while Serial
 * runs its jobs one at a time in posting order on a thread that post starts when needed and wait
 * joins.
 */
#include "app/utils/background.h"

#include <QThread>

#include <algorithm>

namespace veskar::background {

Pool::Pool(int max_threads) {
    // Zero or a negative count means one thread per processor core, at least one.
    pool_.setMaxThreadCount(max_threads > 0 ? max_threads : std::max(1, QThread::idealThreadCount()));
}

Pool::~Pool() {
    // Jobs still queued are dropped; those already running are waited for.
    pool_.clear();
    pool_.waitForDone();
}

Pool& Pool::shared() {
    static Pool pool;
    return pool;
}

void Serial::post(std::function<void()> job) {
    const std::lock_guard<std::mutex> control(control_);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // After wait has joined the thread, the next post starts a new one.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void Serial::wait() {
    const std::lock_guard<std::mutex> control(control_);
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = false;
}

void Serial::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || closing_; });
            // Closing ends the loop only once the queue is empty, so jobs posted before wait still
            // run.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job reports its own failure; the ones after it still run.
        }
    }
}

}  // namespace veskar::background
