/*
 * Keeps the held keys as an unordered array of atomics plus a count. add appends at the end,
 * remove moves the last entry into the freed place, and removeAll only zeroes the count. Each
 * change bumps changeCounter, so the editor can poll the counter and re-read the keys with
 * getHeldKeys. The count is stored with release only after the slot below it is written, so a
 * reader that acquires the count sees every slot under it filled.
 */
#include "plugin/base/KeyboardStateManager.h"

#include <algorithm>

namespace tesk {

int KeyboardStateManager::findHeld(int key) const noexcept
{
    // The min keeps the scan inside the array whatever count is read.
    const int count = std::min(heldKeyCount.load(std::memory_order_acquire), NUM_KEYS);
    for (int i = 0; i < count; ++i)
        if (heldKeys[static_cast<size_t>(i)].load(std::memory_order_relaxed) == key)
            return i;
    return -1;
}

void KeyboardStateManager::add(int key) noexcept
{
    if (key < 0 || key >= NUM_KEYS)
        return;
    // This is recorded even for a key that is already held, so a repeated note-on still marks that
    // key as the latest.
    lastAddedKey.store(key, std::memory_order_relaxed);
    if (findHeld(key) >= 0)
        return;
    const int count = heldKeyCount.load(std::memory_order_relaxed);
    if (count >= NUM_KEYS)
        return;
    heldKeys[static_cast<size_t>(count)].store(key, std::memory_order_relaxed);
    heldKeyCount.store(count + 1, std::memory_order_release);
    changeCounter.fetch_add(1, std::memory_order_acq_rel);
}

void KeyboardStateManager::remove(int key) noexcept
{
    const int position = findHeld(key);
    if (position < 0)
        return;
    const int last = heldKeyCount.load(std::memory_order_relaxed) - 1;
    // Example: with held keys [60, 64, 67], removing 60 copies 67 into position 0 and the count
    // drops to 2, giving [67, 64].
    heldKeys[static_cast<size_t>(position)].store(heldKeys[static_cast<size_t>(last)].load(std::memory_order_relaxed),
                                                  std::memory_order_relaxed);
    heldKeyCount.store(last, std::memory_order_release);
    changeCounter.fetch_add(1, std::memory_order_acq_rel);
}

void KeyboardStateManager::removeAll() noexcept
{
    heldKeyCount.store(0, std::memory_order_release);
    changeCounter.fetch_add(1, std::memory_order_acq_rel);
}

bool KeyboardStateManager::isHeld(int key) const noexcept
{
    return findHeld(key) >= 0;
}

std::vector<int> KeyboardStateManager::getHeldKeys() const
{
    std::vector<int> keys;
    const int count = std::min(heldKeyCount.load(std::memory_order_acquire), NUM_KEYS);
    for (int i = 0; i < count; ++i)
        keys.push_back(heldKeys[static_cast<size_t>(i)].load(std::memory_order_relaxed));
    return keys;
}

}  // namespace tesk
