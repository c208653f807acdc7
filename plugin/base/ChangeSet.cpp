/*
 * Records which parameter indices changed since the last take(). Each index has an atomic flag:
 * mark() sets it from any thread, and take() collects and clears the set flags. resize() swaps in
 * a larger flag array under the same mutex that take() holds.
 */
#include "plugin/base/ChangeSet.h"

namespace tesk {

void ChangeSet::resize(int newCount)
{
    // The array never shrinks, so an index that was valid once stays valid.
    if (newCount <= count)
        return;
    std::lock_guard<std::mutex> guard(takeLock);
    auto grown = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(newCount));
    for (int i = 0; i < newCount; ++i)
        grown[i].store(i < count && flags[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    flags = std::move(grown);
    count = newCount;
}

void ChangeSet::mark(int index) noexcept
{
    if (index >= 0 && index < count)
        flags[index].store(true, std::memory_order_release);
}

std::set<int> ChangeSet::take()
{
    std::lock_guard<std::mutex> guard(takeLock);
    std::set<int> changed;
    for (int i = 0; i < count; ++i)
        if (flags[i].exchange(false, std::memory_order_acq_rel))
            changed.insert(i);
    return changed;
}

}  // namespace tesk
