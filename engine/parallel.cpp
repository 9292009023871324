#include "parallel.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QThreadPool &pool(int wanted)
{
    static QThreadPool instance;
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    if (instance.maxThreadCount() < wanted)
        instance.setMaxThreadCount(wanted);
    return instance;
}

// Shared between the caller and the pool tasks. A task that starts after the loop has finished
// (the caller never waits for tasks, only for items) finds no item left and only drops its
// reference; that is why this lives in a shared_ptr and not on the caller's stack.
struct Loop {
    explicit Loop(int count, const std::function<void(int)> &body) : count(count), body(body), done(count) {}

    const int count;
    const std::function<void(int)> body; // a copy: the caller's may be gone when a late task starts
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::vector<std::atomic<char>> done;
    std::mutex mutex;
    std::condition_variable changed;

    // Takes items until none is left.
    void work()
    {
        for (;;) {
            const int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            body(i);
            done[i].store(1, std::memory_order_release);
            finished.fetch_add(1, std::memory_order_acq_rel);
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        }
    }
};

void start(const std::shared_ptr<Loop> &loop, int tasks)
{
    QThreadPool &p = pool(tasks);
    for (int t = 0; t < tasks; ++t)
        p.start([loop] { loop->work(); });
}

} // namespace

int workerCount(int threads)
{
    if (threads > 0)
        return threads;
    return std::max(1, QThread::idealThreadCount());
}

void parallelFor(int threads, int count, const std::function<void(int)> &body)
{
    if (count <= 0)
        return;
    const int workers = std::min(workerCount(threads), count);
    if (workers == 1) {
        for (int i = 0; i < count; ++i)
            body(i);
        return;
    }
    auto loop = std::make_shared<Loop>(count, body);
    start(loop, workers - 1);
    loop->work();
    std::unique_lock<std::mutex> lock(loop->mutex);
    loop->changed.wait(lock, [&] { return loop->finished.load(std::memory_order_acquire) == count; });
}

struct ParallelRun::Shared {
    std::shared_ptr<Loop> loop;
    bool joined = false;
};

ParallelRun::ParallelRun(int threads, int count, const std::function<void(int)> &body)
    : shared(std::make_shared<Shared>())
{
    if (count <= 0) {
        shared->joined = true;
        return;
    }
    shared->loop = std::make_shared<Loop>(count, body);
    const int workers = std::min(workerCount(threads), count);
    if (workers > 1)
        start(shared->loop, workers - 1);
}

ParallelRun::~ParallelRun()
{
    join();
}

void ParallelRun::join()
{
    if (shared->joined)
        return;
    shared->joined = true;
    const std::shared_ptr<Loop> &loop = shared->loop;
    loop->work();
    std::unique_lock<std::mutex> lock(loop->mutex);
    loop->changed.wait(lock, [&] { return loop->finished.load(std::memory_order_acquire) == loop->count; });
}

void parallelForOrdered(int threads, int count, const std::function<void(int)> &body,
                        const std::function<void(int)> &inOrder)
{
    if (count <= 0)
        return;
    const int workers = std::min(workerCount(threads), count);
    if (workers == 1) {
        for (int i = 0; i < count; ++i) {
            body(i);
            if (inOrder)
                inOrder(i);
        }
        return;
    }
    auto loop = std::make_shared<Loop>(count, body);
    start(loop, workers);
    for (int reported = 0; reported < count;) {
        {
            std::unique_lock<std::mutex> lock(loop->mutex);
            loop->changed.wait(lock, [&] { return loop->done[reported].load(std::memory_order_acquire) != 0; });
        }
        // Report everything that is ready without taking the lock again.
        while (reported < count && loop->done[reported].load(std::memory_order_acquire) != 0) {
            if (inOrder)
                inOrder(reported);
            ++reported;
        }
    }
}
