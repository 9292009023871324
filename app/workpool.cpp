#include "workpool.h"

#include "toolkitthreads.h"

namespace {

bool prepared = false;
QThreadPool *threads = nullptr;
bool lost = false;

} // namespace

namespace WorkPool {

void prepare()
{
    // Never destroyed: a pool destroyed with a thread the system refused would wait for it.
    auto *made = new QThreadPool;
    // Two: the window runs one long piece of work at a time, and a second may start while the
    // first hands its result back.
    const int got = prepareThreadPool(made, 2);
    lost = got < 2 && made->maxThreadCount() > got;
    threads = got > 0 ? made : nullptr;
    prepared = true;
}

QThreadPool *pool()
{
    // Unprepared (a test that builds the window itself): the toolkit's pool, as it comes.
    return prepared ? threads : QThreadPool::globalInstance();
}

bool lostThread()
{
    return lost || toolkitThreadLost();
}

} // namespace WorkPool
