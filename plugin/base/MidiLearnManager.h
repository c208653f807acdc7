#pragma once
// The two-way table between MIDI controller numbers and parameter indices,
// and "learn": the next controller that arrives is assigned to a waiting
// parameter.
//
// Thread contract: getAssignedParam (and through it assign) runs on the audio
// thread; assign also runs on the message thread (context menu, state
// restore); init, setMidiLearnedCallback and deliverPendingNotifications run
// on the message thread. The tables are atomics and nothing on the audio path
// allocates, locks or posts: a change of assignment only raises a flag, and
// the message thread calls the learned callback when it delivers the flags
// (the processor polls them from a timer).

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tesk {

class MidiLearnManager {
public:
    static constexpr int NUM_CONTROLLERS = 128;
    static constexpr int NO_CONTROLLER = -1;
    // Passed to assign as the controller: wait for the next controller.
    static constexpr int LEARN_NEXT = -2;

    MidiLearnManager();

    // Clears every assignment (the whole table, however large) and makes room
    // for parameterCount parameters. The learn target is kept.
    void init(int parameterCount);

    // Assigns cc to the parameter, removes its controller (NO_CONTROLLER) or
    // arms learning (LEARN_NEXT). Parameter indices outside the table and
    // controllers outside 0..127 are refused: returns false, changes nothing.
    bool assign(int index, int cc) noexcept;

    // Completes a waiting learn with cc when learn is true, then returns the
    // parameter assigned to cc, or -1.
    int getAssignedParam(int cc, bool learn) noexcept;
    int getAssignedCC(int index) const noexcept;
    int getLearnTarget() const noexcept { return learnTarget.load(std::memory_order_acquire); }
    // Parameter index -> controller; a parameter with several controllers
    // keeps the lowest.
    std::unordered_map<int, int> getAllAssignments() const;

    // Replaces the callback told about parameters whose assignment changed;
    // an empty function removes it.
    void setMidiLearnedCallback(std::function<void(int)> callback);
    // Calls the callback once for every parameter flagged since the last call.
    void deliverPendingNotifications();

    int getParameterCapacity() const noexcept { return slotCount.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::atomic<int> controller{NO_CONTROLLER};
        std::atomic<bool> notify{false};
    };

    Slot* slotFor(int index) const noexcept;
    void flagChanged(int index) noexcept;

    std::atomic<int> learnTarget{-1};
    std::array<std::atomic<int>, NUM_CONTROLLERS> controllerToParameter;
    // Arrays are only ever added: an audio-thread reader holding an older
    // pointer never sees it freed. The pointer is published before the count.
    std::vector<std::unique_ptr<Slot[]>> slotArrays;
    std::atomic<Slot*> slots{nullptr};
    std::atomic<int> slotCount{0};

    std::function<void(int)> learnedCallback;
    std::atomic<bool> callbackInstalled{false};
    std::atomic<bool> notificationsPending{false};
};

}  // namespace tesk
