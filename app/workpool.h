#ifndef TESRA_WORKPOOL_H
#define TESRA_WORKPOOL_H

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

// The window's long work (a library analysis, a render, a reference's decoding) runs on a pool of
// its own, made at the start as far as the system allows (see toolkitthreads.h): the toolkit's
// global pool is left to the toolkit's own picture work, which the long work waits for, so the
// two can never wait for one another. When the system gave it no thread, the work runs on the
// calling thread: the window then waits without repainting, but the work ends.
namespace WorkPool {

// Makes the pool's threads; call once from main() before other threads start.
void prepare();
// Null when the pool got no thread; the toolkit's global pool when prepare() was never called.
QThreadPool *pool();
// True when a thread the pool asked for was refused: the pool, which would wait for it for ever,
// and the application object, which waits for the toolkit's pool, are then never destroyed.
bool lostThread();

template <typename Function>
auto run(Function &&function) -> QFuture<std::invoke_result_t<Function>>
{
    using Result = std::invoke_result_t<Function>;
    if (QThreadPool *threads = pool())
        return QtConcurrent::run(threads, std::forward<Function>(function));
    QPromise<Result> promise;
    promise.start();
    if constexpr (std::is_void_v<Result>) {
        function();
    } else {
        promise.addResult(function());
    }
    promise.finish();
    return promise.future();
}

} // namespace WorkPool

#endif
