#ifndef TESRA_PARALLEL_H
#define TESRA_PARALLEL_H

#include <functional>
#include <memory>

// The one parallel loop of the engine. Work runs on a private pool (never the toolkit's global
// pool, which already holds the render or the analysis that calls us), so a loop can never wait
// for a slot that its own caller occupies.
//
// threads: MosaicState::threads, 0 meaning all cores, and never more than maximumThreads().
// Items are handed out one at a time in increasing order, so uneven items balance; every body
// must write only what belongs to its own item, which is what keeps results independent of the
// thread count.
//
// When the system refuses to create a thread, the loops run on the threads there are, down to
// the calling thread alone. An exception thrown by a body (std::bad_alloc, say) stops the loop:
// the items not yet begun are skipped and the caller receives the exception once no item runs.

// More threads than this many per core only cost memory and switching.
constexpr int kThreadsPerCore = 4;

// The most threads a loop asks for: kThreadsPerCore times the cores.
int maximumThreads();

// Number of threads a loop of the given setting wants (at least 1).
int workerCount(int threads);

// Runs body(i) for every i in [0, count) and returns when all are done. The calling thread takes
// part; with one thread (or one item) everything runs on it, in order.
void parallelFor(int threads, int count, const std::function<void(int)> &body);

// Like parallelFor, but the calling thread does none of the items: it calls inOrder(i) for
// i = 0, 1, ..., count - 1, each as soon as items 0 to i are all done. That is how progress leaves
// a parallel loop on the caller's thread, with the values and the order a plain loop would give.
void parallelForOrdered(int threads, int count, const std::function<void(int)> &body,
                        const std::function<void(int)> &inOrder);

// A parallelFor that starts at once and is joined later, so that the calling thread can do
// something else meanwhile: the pool works on the items from construction on; join() (or the
// destructor) has the calling thread take the items still waiting and returns when all are done.
// With one thread nothing starts before join(), which then runs every item on the caller.
class ParallelRun
{
public:
    ParallelRun(int threads, int count, const std::function<void(int)> &body);
    ~ParallelRun();
    ParallelRun(const ParallelRun &) = delete;
    ParallelRun &operator=(const ParallelRun &) = delete;

    void join();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

#endif
