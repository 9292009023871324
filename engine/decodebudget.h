#ifndef TESRA_DECODEBUDGET_H
#define TESRA_DECODEBUDGET_H

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// Keeps the bytes of the pictures that parallel loops decode at once under a ceiling, so that a
// library of huge pictures costs the memory of a few of them whatever the number of threads.
// A picture larger than the whole budget waits until nothing else is held and then decodes alone.
class DecodeBudget
{
public:
    // 1 GiB: fifteen 12-megapixel photos at once, or two of 100 megapixels.
    static constexpr qint64 kDefaultBytes = qint64(1) << 30;

    explicit DecodeBudget(qint64 bytes = kDefaultBytes) : total(bytes > 0 ? bytes : 1), free(total) {}
    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;

    // Waits until bytes can be held; returns what is held, to be given back to release().
    qint64 acquire(qint64 bytes)
    {
        const qint64 want = bytes < 0 ? 0 : (bytes > total ? total : bytes);
        std::unique_lock<std::mutex> lock(mutex);
        freed.wait(lock, [&] { return free >= want; });
        free -= want;
        return want;
    }

    void release(qint64 held)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            free += held;
        }
        freed.notify_all();
    }

    qint64 capacity() const { return total; }

private:
    const qint64 total;
    qint64 free;
    std::mutex mutex;
    std::condition_variable freed;
};

// Holds a share of a budget for the life of the object (nothing when the budget is null).
class BudgetShare
{
public:
    BudgetShare(DecodeBudget *budget, qint64 bytes) : budget(budget), held(budget ? budget->acquire(bytes) : 0) {}
    ~BudgetShare()
    {
        if (budget)
            budget->release(held);
    }
    BudgetShare(const BudgetShare &) = delete;
    BudgetShare &operator=(const BudgetShare &) = delete;

private:
    DecodeBudget *budget;
    qint64 held;
};

#endif
