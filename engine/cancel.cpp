/*
 * Sets and clears the flag with relaxed stores, ordering no other memory.
 */
#include "cancel.h"

void CancelToken::cancel() noexcept
{
    flag.store(true, std::memory_order_relaxed);
}

void CancelToken::reset() noexcept
{
    flag.store(false, std::memory_order_relaxed);
}
