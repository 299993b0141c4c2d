#pragma once

// Work off the interface thread goes through the two helpers here, and only these:
//   Pool    short tasks on worker threads, each with its result (Task) or with an answer handed to
//           an object on its own thread (run_then): text extraction during a scan, picture
//           decoding, document outlines, the parallel parts of a search and of loading the index.
//   Serial  one thread that runs jobs one after the other in the order they were posted: the
//           search index following a scan's writes while the scan goes on.
// A folder scan itself is one Pool task that the window waits for while it paints the progress.
//
// Which thread may touch what, and when:
// - The catalogue (the database connection, the repositories, the search index) serves one thread
//   at a time, under db::Connection::Use: the interface thread for each service call, a folder
//   scan's thread for the whole scan. Another thread's call waits for the current use to end.
// - The index's own Serial and Pool work runs only on behalf of the thread that holds the Use;
//   whoever reads the index next waits for that work first (SearchIndex::settle).
// - Every other task reads files only: it never touches the catalogue, a setting or a widget.
//   Widgets are touched on the interface thread alone; an answer reaches them through run_then.
// - The owner of a Pool or Serial outlives its work: their destructors wait for what runs.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace veskar::background {

// The result of a Pool task. Dropping a Task does not stop its work.
template <typename T>
class Task {
public:
    Task() = default;
    explicit Task(std::future<T> future) : future_(std::move(future)) {}

    bool valid() const { return future_.valid(); }
    // True once the work has ended (also by a failure, or by being dropped unstarted).
    bool wait_for(std::chrono::milliseconds wait) const {
        return future_.wait_for(wait) == std::future_status::ready;
    }
    void wait() const { future_.wait(); }
    // The work's result; rethrows its failure (std::future_error when it was dropped unstarted).
    T get() { return future_.get(); }

private:
    std::future<T> future_;
};

class Pool {
public:
    // At most max_threads at a time (0: one per processor).
    explicit Pool(int max_threads = 0);
    // Drops the tasks that have not started and waits for the running ones.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The program's pool for short parallel parts of one job (a search, the index's loading).
    static Pool& shared();

    template <typename Work>
    auto run(Work work) -> Task<std::invoke_result_t<Work&>> {
        using Result = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<std::promise<Result>>();
        Task<Result> task(promise->get_future());
        pool_.start([promise, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return task;
    }

    // Runs work on a worker thread, then done(result) on the thread of `context`; done is
    // dropped when context is gone by then. work must not throw.
    template <typename Work, typename Done>
    void run_then(QObject* context, Work work, Done done) {
        pool_.start([guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            if (!guard) return;
            QMetaObject::invokeMethod(
                guard.data(), [done = std::move(done), result = std::move(result)]() mutable { done(result); },
                Qt::QueuedConnection);
        });
    }

    // Drops the tasks that wait for a thread (their Tasks end with std::future_error).
    void drop_waiting() { pool_.clear(); }
    // Waits for every task started so far.
    void wait() { pool_.waitForDone(); }

private:
    QThreadPool pool_;
};

// Jobs run one after the other on one thread of its own, started with the first job after a wait.
class Serial {
public:
    Serial() = default;
    // Waits for the jobs posted so far.
    ~Serial() { wait(); }
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run; the thread ends with it and the next post
    // starts another. A job's failure ends nothing: the job itself says what it means.
    void wait();
private:
    void run();

    std::mutex control_;  // starting and joining the thread
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace veskar::background
