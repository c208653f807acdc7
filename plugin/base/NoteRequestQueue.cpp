/*
 * Moves queued packed requests into keys.uiNoteRequest one at a time. Each moves only after the
 * audio thread has copied the current one into lastSentNote, or after ACKNOWLEDGE_TIMEOUT_MS has
 * passed, and the timer polls while any wait.
 */
#include "plugin/base/NoteRequestQueue.h"

namespace tesk {

NoteRequestQueue::~NoteRequestQueue()
{
    stopTimer();
    if (latestRequest != 0 || !queued.empty())
        keys.uiNoteRequest.store(0);
}

void NoteRequestQueue::enqueue(int request)
{
    latestRequest = request;
    queued.push_back(request);
    advance();
}

void NoteRequestQueue::advance()
{
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    while (!queued.empty()) {
        const int current = keys.uiNoteRequest.load();
        const bool acted = keys.lastSentNote.load() == current;
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
        if (!acted && now - storedAt < static_cast<juce::uint32>(ACKNOWLEDGE_TIMEOUT_MS))
            break;
        keys.uiNoteRequest.store(queued.front());
        queued.pop_front();
        storedAt = now;
    }
    if (queued.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer(POLL_INTERVAL_MS);
}

}  // namespace tesk
