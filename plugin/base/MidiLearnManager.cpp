/*
 * Two atomic tables are kept in step. controllerToParameter maps each controller to a parameter
 * index or -1, and each Slot holds its parameter's controller and a notify flag. assign takes a
 * controller from its former parameter and releases the parameter's old controller. Reverse
 * entries are cleared by compare-exchange only while they still point back. Changes raise per-slot
 * flags that deliverPendingNotifications turns into callback calls on the message thread.
 */
#include "plugin/base/MidiLearnManager.h"

#include <juce_events/juce_events.h>

namespace tesk {

MidiLearnManager::MidiLearnManager()
{
    for (auto& entry : controllerToParameter)
        entry.store(-1, std::memory_order_relaxed);
}

void MidiLearnManager::init(int parameterCount)
{
    // The table only grows: init(50) followed by init(20) keeps 50 slots and just clears them. A
    // larger count adds a new array beside the old ones.
    if (parameterCount > slotCount.load(std::memory_order_acquire)) {
        slotArrays.push_back(std::make_unique<Slot[]>(static_cast<size_t>(parameterCount)));
        slots.store(slotArrays.back().get(), std::memory_order_release);
        slotCount.store(parameterCount, std::memory_order_release);
    }
    const int count = slotCount.load(std::memory_order_acquire);
    Slot* table = slots.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        table[i].controller.store(NO_CONTROLLER, std::memory_order_relaxed);
    for (auto& entry : controllerToParameter)
        entry.store(-1, std::memory_order_relaxed);
}

MidiLearnManager::Slot* MidiLearnManager::slotFor(int index) const noexcept
{
    const int count = slotCount.load(std::memory_order_acquire);
    if (index < 0 || index >= count)
        return nullptr;
    return &slots.load(std::memory_order_acquire)[index];
}

void MidiLearnManager::flagChanged(int index) noexcept
{
    // Without a callback no flags are raised, so nothing piles up waiting for delivery.
    if (!callbackInstalled.load(std::memory_order_acquire))
        return;
    if (Slot* slot = slotFor(index)) {
        slot->notify.store(true, std::memory_order_release);
        notificationsPending.store(true, std::memory_order_release);
    }
}

bool MidiLearnManager::assign(int index, int cc) noexcept
{
    Slot* slot = slotFor(index);
    if (slot == nullptr)
        return false;

    // This only records the target; the next controller passed to getAssignedParam with learn set
    // completes it.
    if (cc == LEARN_NEXT) {
        learnTarget.store(index, std::memory_order_release);
        return true;
    }
    if (cc == NO_CONTROLLER) {
        const int previous = slot->controller.exchange(NO_CONTROLLER, std::memory_order_acq_rel);
        if (previous >= 0 && previous < NUM_CONTROLLERS) {
            int owner = index;
            // The reverse entry is cleared only if it still names this parameter, so a controller
            // another parameter has since taken stays with that parameter.
            controllerToParameter[static_cast<size_t>(previous)].compare_exchange_strong(owner, -1);
        }
        flagChanged(index);
        return true;
    }
    if (cc < 0 || cc >= NUM_CONTROLLERS)
        return false;

    auto& owner = controllerToParameter[static_cast<size_t>(cc)];
    const int previousOwner = owner.load(std::memory_order_acquire);
    // Example: with cc 7 on parameter 3, assign(5, 7) sets slot 3 to NO_CONTROLLER (if it still
    // holds 7) and flags parameter 3; below, entry 7 becomes 5.
    if (previousOwner >= 0 && previousOwner != index) {
        if (Slot* stolenFrom = slotFor(previousOwner)) {
            int expected = cc;
            stolenFrom->controller.compare_exchange_strong(expected, NO_CONTROLLER);
        }
        flagChanged(previousOwner);
    }
    const int previousController = slot->controller.load(std::memory_order_acquire);
    // Example: if parameter 5 held cc 10 and now gets cc 7, entry 10 is reset to -1 if it still
    // names parameter 5.
    if (previousController >= 0 && previousController != cc && previousController < NUM_CONTROLLERS) {
        int expected = index;
        controllerToParameter[static_cast<size_t>(previousController)].compare_exchange_strong(expected, -1);
    }
    owner.store(index, std::memory_order_release);
    slot->controller.store(cc, std::memory_order_release);
    flagChanged(index);
    return true;
}

int MidiLearnManager::getAssignedParam(int cc, bool learn) noexcept
{
    if (cc < 0 || cc >= NUM_CONTROLLERS)
        return -1;
    if (learn) {
        // The exchange hands the target out once, so only one controller completes a learn.
        const int target = learnTarget.exchange(-1, std::memory_order_acq_rel);
        if (target >= 0)
            assign(target, cc);
    }
    // The lookup comes after the learn, so the controller that just completed a learn already
    // drives its parameter in the same call.
    return controllerToParameter[static_cast<size_t>(cc)].load(std::memory_order_acquire);
}

int MidiLearnManager::getAssignedCC(int index) const noexcept
{
    const Slot* slot = slotFor(index);
    return slot != nullptr ? slot->controller.load(std::memory_order_acquire) : NO_CONTROLLER;
}

std::unordered_map<int, int> MidiLearnManager::getAllAssignments() const
{
    std::unordered_map<int, int> assignments;
    for (int cc = 0; cc < NUM_CONTROLLERS; ++cc) {
        const int index = controllerToParameter[static_cast<size_t>(cc)].load(std::memory_order_acquire);
        if (index >= 0)
            assignments.emplace(index, cc);  // emplace keeps the first (lowest) controller
    }
    return assignments;
}

void MidiLearnManager::setMidiLearnedCallback(std::function<void(int)> callback)
{
    learnedCallback = std::move(callback);
    callbackInstalled.store(static_cast<bool>(learnedCallback), std::memory_order_release);
}

void MidiLearnManager::deliverPendingNotifications()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!notificationsPending.exchange(false, std::memory_order_acq_rel))
        return;
    const int count = slotCount.load(std::memory_order_acquire);
    Slot* table = slots.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (table[i].notify.exchange(false, std::memory_order_acq_rel) && learnedCallback)
            learnedCallback(i);
}

}  // namespace tesk
