#include "toolkitthreads.h"

#include "parallel.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <sys/resource.h>

namespace {

std::atomic<int> globalThreads{-1}; // -1: not prepared
std::atomic<bool> globalLost{false};

// Set when the toolkit says, from the thread that asked for it, that a thread was refused.
std::atomic<bool> creationRefused{false};
QtMessageHandler previousHandler = nullptr;

void watchingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
        creationRefused = true;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Whether the system would make one more thread now: one is made and kept until release(), so
// that the pool's own thread, made meanwhile, needs room beside it.
class Probe
{
public:
    bool start()
    {
        try {
            thread = std::thread([this] {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return released; });
            });
            return true;
        } catch (const std::system_error &) {
            return false;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    ~Probe()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

} // namespace

int spareFileDescriptors()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX / 2)
        return INT_MAX / 2;
    int open = 0;
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(fds))
            open += entry->d_name[0] != '.';
        ::closedir(fds);
        --open; // the listing's own
    } else {
        return static_cast<int>(limit.rlim_cur); // cannot tell: as if none were open
    }
    return std::max(0, static_cast<int>(limit.rlim_cur) - open);
}

int openFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX / 2)
        return 0;
    return static_cast<int>(limit.rlim_cur);
}

int workersForFileDescriptors()
{
    const int spare = spareFileDescriptors() - kFileDescriptorsKeptFree;
    return std::max(1, 1 + spare / kFileDescriptorsPerWorker);
}

namespace {

int preparePool(QThreadPool *pool, int wanted, bool *lostOne)
{
    pool->setExpiryTimeout(-1);
    // Shared with the tasks, which may outlive this call (and one that never ran keeps it).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        bool released = false;
    };
    const auto gate = std::make_shared<Gate>();
    // The threads wait here until all are made, so that each start makes a new one.
    auto hold = [gate] {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ++gate->arrived;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
    };

    creationRefused = false;
    previousHandler = qInstallMessageHandler(watchingHandler);
    int made = 0;
    bool lost = false; // a thread object the system did not start: it keeps its task forever
    while (made < wanted) {
        // One descriptor for the thread's event loop, beside those the work needs.
        if (spareFileDescriptors() < kFileDescriptorsKeptFree + 1)
            break;
        Probe probe;
        if (!probe.start())
            break;
        pool->start(hold);
        if (creationRefused) {
            lost = true;
            break;
        }
        ++made;
    }
    qInstallMessageHandler(previousHandler);
    {
        // A refusal the toolkit did not report (its warnings turned off) shows as a thread that
        // never arrives: after a while the others go on without it.
        std::unique_lock<std::mutex> lock(gate->mutex);
        if (!gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->arrived == made; })) {
            lost = true;
            made = gate->arrived;
        }
        gate->released = true;
    }
    gate->changed.notify_all();
    // Those that exist are idle from now on; the lost one counts as busy for good.
    pool->setMaxThreadCount(std::max(1, made + (lost ? 1 : 0)));
    if (lostOne)
        *lostOne = lost;
    return made;
}

} // namespace

int prepareThreadPool(QThreadPool *pool, int wanted)
{
    return preparePool(pool, wanted, nullptr);
}

int prepareToolkitThreads(int wanted)
{
    bool lost = false;
    const int made = preparePool(QThreadPool::globalInstance(), wanted, &lost);
    globalThreads = made;
    globalLost = lost;
    return made;
}

int prepareThreadsForRun(int threads)
{
    // The picture decoders are plugins, loaded when first asked for: loaded now, a descriptor
    // short later cannot make every picture of a format fail.
    for (const char *format : {"jpeg", "gif", "png"}) {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader(&nothing, format).canRead();
    }
    const int byDescriptors = std::max(1, (spareFileDescriptors() - kFileDescriptorsKeptFree) / 2);
    prepareToolkitThreads(std::min({workerCount(threads), QThread::idealThreadCount(), byDescriptors}));
    return std::min(workerCount(threads), workersForFileDescriptors());
}

bool toolkitThreadLost()
{
    return globalLost.load();
}

bool toolkitThreadsAvailable()
{
    return globalThreads.load() != 0;
}
