#include "parallel.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The engine's own threads. It grows to the largest count asked for, as far as the system lets
// it: a thread that cannot be created (a process limit, no address space left for its stack)
// only means that the loops run on fewer threads, down to the caller alone. Threads wait for
// tasks until the program ends.
class Pool
{
public:
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            tasks.clear();
        }
        wake.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }

    // Creates threads up to wanted and returns how many there are.
    int reserve(int wanted)
    {
        std::lock_guard<std::mutex> lock(mutex);
        wanted = std::min(wanted, ceiling);
        while (static_cast<int>(threads.size()) < wanted) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (const std::system_error &) {
                ceiling = static_cast<int>(threads.size());
                break;
            } catch (const std::bad_alloc &) {
                ceiling = static_cast<int>(threads.size());
                break;
            }
        }
        return static_cast<int>(threads.size());
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (stopping)
                    return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::vector<std::thread> threads;
    int ceiling = INT_MAX; // lowered to what the system allowed once a creation failed
    bool stopping = false;
};

Pool &pool()
{
    static Pool instance;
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
    // The first exception an item threw (running out of memory, typically). The items not yet
    // begun are then skipped, and the caller throws it again once no item runs any more.
    std::exception_ptr failure;
    std::atomic<bool> failed{false};

    // Takes items until none is left.
    void work()
    {
        for (;;) {
            const int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    body(i);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!failure)
                        failure = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            done[i].store(1, std::memory_order_release);
            finished.fetch_add(1, std::memory_order_acq_rel);
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        }
    }

    void waitForAll()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return finished.load(std::memory_order_acquire) == count; });
    }

    void rethrow()
    {
        if (failure)
            std::rethrow_exception(failure);
    }
};

// Hands the loop to up to tasks pool threads; returns how many took it.
int start(const std::shared_ptr<Loop> &loop, int tasks)
{
    Pool &p = pool();
    const int available = std::min(tasks, p.reserve(tasks));
    for (int t = 0; t < available; ++t)
        p.post([loop] { loop->work(); });
    return available;
}

} // namespace

int maximumThreads()
{
    return kThreadsPerCore * std::max(1, QThread::idealThreadCount());
}

int workerCount(int threads)
{
    if (threads > 0)
        return std::min(threads, maximumThreads());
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
    loop->waitForAll();
    loop->rethrow();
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
    try {
        join();
    } catch (...) {
        // Only join() reports a failure; a run dropped without it has none to report to.
    }
}

void ParallelRun::join()
{
    if (shared->joined)
        return;
    shared->joined = true;
    const std::shared_ptr<Loop> &loop = shared->loop;
    loop->work();
    loop->waitForAll();
    loop->rethrow();
}

void parallelForOrdered(int threads, int count, const std::function<void(int)> &body,
                        const std::function<void(int)> &inOrder)
{
    if (count <= 0)
        return;
    const int workers = std::min(workerCount(threads), count);
    auto serial = [&] {
        for (int i = 0; i < count; ++i) {
            body(i);
            if (inOrder)
                inOrder(i);
        }
    };
    if (workers == 1) {
        serial();
        return;
    }
    auto loop = std::make_shared<Loop>(count, body);
    if (start(loop, workers) == 0) {
        // No thread to hand the items to: this thread does them, in order. The loop was never
        // handed out, so nothing else takes its items.
        serial();
        return;
    }
    for (int reported = 0; reported < count;) {
        {
            std::unique_lock<std::mutex> lock(loop->mutex);
            loop->changed.wait(lock, [&] { return loop->done[reported].load(std::memory_order_acquire) != 0; });
        }
        if (loop->failed.load(std::memory_order_relaxed))
            break;
        // Report everything that is ready without taking the lock again.
        while (reported < count && loop->done[reported].load(std::memory_order_acquire) != 0) {
            if (loop->failed.load(std::memory_order_relaxed))
                break;
            if (inOrder)
                inOrder(reported);
            ++reported;
        }
    }
    loop->waitForAll();
    loop->rethrow();
}
