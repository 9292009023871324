#ifndef TESRA_CANCEL_H
#define TESRA_CANCEL_H

#include <atomic>

// A request to stop long work (a render, a library analysis) early, made from any thread or from
// a signal handler and read by the work between its blocks and rows.
//
// cancel() is async-signal-safe: it is one store into a lock-free atomic, so a SIGINT or SIGTERM
// handler may call it. isCancelled() is one relaxed load, cheap enough for the innermost loops
// that report progress. The flag only ever goes from clear to set until reset().
class CancelToken
{
public:
    CancelToken() = default;
    CancelToken(const CancelToken &) = delete;
    CancelToken &operator=(const CancelToken &) = delete;

    void cancel() noexcept;
    bool isCancelled() const noexcept { return flag.load(std::memory_order_relaxed); }
    // Clears the request, for a token reused by the next piece of work.
    void reset() noexcept;

    // For work that may be given no token at all: a null token is never cancelled.
    static bool cancelled(const CancelToken *token) noexcept { return token && token->isCancelled(); }

private:
    std::atomic<bool> flag{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler must be able to set the flag");
};

#endif
